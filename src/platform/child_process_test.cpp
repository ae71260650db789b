/*
 * Runs real /bin/sh scripts through run_child_process and checks what reaches the child, what
 * comes back, and how a deadline or a cancel flag ends the wait. The timing checks compare
 * 30-second sleeps with a 5-second bound, leaving slack for a slow machine.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace quendari::platform {
namespace {

using namespace std::chrono_literals;

ChildCommand shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, {}, {}}; }

TEST(ChildProcess, ArgumentsWorkingFolderEnvironmentAndInput) {
  ::setenv("QUENDARI_CHILD_KEEP", "kept", 1);
  ::setenv("QUENDARI_CHILD_DROP", "dropped", 1);
  // After -c and the script, sh assigns the next arguments to $0 and $1, so the two pushed below
  // are printed as plain data and the semicolon starts no command.
  ChildCommand command = shell(R"(printf '%s|' "$0" "$1"; pwd; echo "${QUENDARI_CHILD_KEEP}-${QUENDARI_CHILD_DROP:-none}" >&2; cat)");
  command.args.push_back("one; echo injected");
  command.args.push_back("second arg");
  command.cwd = "/tmp";
  command.unset_env = {"QUENDARI_CHILD_DROP"};
  const auto outcome = run_child_process(command, {});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->end, ChildOutcome::End::exited);
  EXPECT_EQ(outcome->exit_code, 0);
  EXPECT_EQ(outcome->out, "one; echo injected|second arg|/tmp\n");  // stdin is empty, so cat adds nothing
  EXPECT_EQ(outcome->err, "kept-none\n");
}

TEST(ChildProcess, OnlyTheStandardStreamsReachTheChild) {
  // Opened without O_CLOEXEC, so exec alone would pass this descriptor on to the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const auto outcome = run_child_process(shell("ls /proc/$$/fd"), {});
  ::close(leaked);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->out, "0\n1\n2\n");
}

TEST(ChildProcess, ExitCodesTailsAndStartFailures) {
  ChildLimits limits;
  limits.tail_bytes = 10;
  const auto outcome = run_child_process(shell("seq 1 1000; exit 3"), limits);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exit_code, 3);
  // The last ten bytes: the newline after 998, four for 999 and its newline, five for 1000 and its
  // newline.
  EXPECT_EQ(outcome->out, "\n999\n1000\n");
  // A path goes through posix_spawn and a bare name through posix_spawnp; both must report the
  // failed start.
  EXPECT_FALSE(run_child_process({"/nonexistent/program", {}, {}, {}}, {}));
  EXPECT_FALSE(run_child_process({"quendari-no-such-program", {}, {}, {}}, {}));
}

TEST(ChildProcess, DeadlineAndCancelStopTheWholeGroup) {
  ChildLimits limits;
  limits.deadline = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto outcome = run_child_process(shell("sleep 30 & sleep 30; wait"), limits);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, ChildOutcome::End::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  ChildLimits cancelled;
  cancelled.cancel = runtime::make_cancel_flag();
  // The flag is set while the loop may be inside poll, so it is noticed at the next wake-up, at
  // most about the default 120 ms later.
  std::jthread canceller([flag = cancelled.cancel] {
    std::this_thread::sleep_for(200ms);
    flag->store(true);
  });
  started = std::chrono::steady_clock::now();
  outcome = run_child_process(shell("sleep 30"), cancelled);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->end, ChildOutcome::End::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace quendari::platform
