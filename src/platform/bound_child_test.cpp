// A child bound to the launcher: its environment and folder, its end with the
// handle, and its end with the launcher when the launcher is killed.
#include "platform/bound_child.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/tool_lock_probe.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::platform {
namespace {

using namespace std::chrono_literals;

// Alive and not a zombie.
bool bound_running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  // The command name in parentheses may itself contain ')', so the last one is searched for. In
  // "42 (sh) S 1" it is at index 6 and the state letter at index 8.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool bound_ends_within(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (bound_running(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return !bound_running(pid);
}

TEST(BoundChild, RunsInItsFolderWithItsVariablesAndEndsWithTheHandle) {
  quendari::fakes::TempDir dir;
  // The shell runs sleep without job control, so sleep stays in the child's process group, where
  // the group kill can reach it.
  auto child = BoundChild::start({"/bin/sh",
                                  {"-c", "pwd > seen; echo \"$TMPDIR\" >> seen; sleep 60 & echo $! > grandchild; wait"},
                                  dir.path(),
                                  {{"TMPDIR", "/bound/tmp"}}});
  ASSERT_TRUE(child) << child.error();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The script writes grandchild after seen, so once grandchild has text both lines of seen are
  // there.
  while (quendari::fakes::read_file(dir.path() / "grandchild").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(quendari::fakes::read_file(dir.path() / "seen"), dir.path().string() + "\n/bound/tmp\n");
  const int grandchild = std::stoi(quendari::fakes::read_file(dir.path() / "grandchild"));
  const int pid = child->pid();
  EXPECT_EQ(::getpgid(pid), pid) << "a group of its own";
  ASSERT_TRUE(child->exited());
  EXPECT_FALSE(*child->exited());
  child->kill_and_reap();
  // The grandchild is not this process's to reap; bound_running counts a zombie as ended, so the
  // check need not wait for its collection.
  EXPECT_TRUE(bound_ends_within(grandchild, 2s)) << "the group goes with it";
}

// The exec fails inside the forked child; its errno, ENOENT (2), comes back through the report
// pipe and becomes the error text.
TEST(BoundChild, AProgramThatCannotStartGivesTheSystemsText) {
  auto child = BoundChild::start({"/nonexistent/tool", {}, {}, {}});
  ASSERT_FALSE(child);
  EXPECT_NE(child.error().find("(os error 2)"), std::string::npos) << child.error();
}

TEST(BoundChild, ItEndsWithTheLauncherWhenTheLauncherIsKilled) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // This fork may copy a Spawner pointer set by an earlier test; the fork hook clears it, so
  // start() below gets a thread that exists.
  const pid_t launcher = ::fork();
  if (launcher == 0) {
    // A launcher of its own: starts the bound child, tells its pid and waits to be killed.
    auto child = BoundChild::start({"/bin/sleep", {"60"}, {}, {}});
    const int pid = child ? child->pid() : -1;
    (void)!::write(pipe[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(pipe[1]);
  int pid = -1;
  ASSERT_EQ(::read(pipe[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(pipe[0]);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(bound_running(pid));
  ::kill(launcher, SIGKILL);
  ::waitpid(launcher, nullptr, 0);
  EXPECT_TRUE(bound_ends_within(pid, 3s)) << "no tool outlives its launcher";
}

TEST(ToolLockProbe, HandStartedCopiesAndLeftovers) {
  quendari::fakes::TempDir dir;
  const auto lock = dir.path() / "terracotta.lock";
  EXPECT_EQ(probe_tool_lock(lock), ToolLock::free) << "no file";
  quendari::fakes::write_file(lock, "");
  EXPECT_EQ(probe_tool_lock(lock), ToolLock::free) << "a file nobody holds";
  {
    // A flock belongs to the open file description, so a second open of the file conflicts with it
    // even within this process.
    const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(probe_tool_lock(lock), ToolLock::held);
    // Locking again through the same descriptor succeeds only if the probe left no lock of its own
    // behind.
    EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "the holder keeps its lock";
    ::close(holder);
  }
  {
    const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed start and length cover the whole file, and F_OFD_SETLK needs l_pid to be zero.
    struct flock range {};
    range.l_type = F_WRLCK;
    // An ordinary record lock belongs to the process and would not conflict with a probe made from
    // here; an open file description lock does.
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &range), 0);
    EXPECT_EQ(probe_tool_lock(lock), ToolLock::held) << "a record lock counts too";
    ::close(holder);
  }
  std::filesystem::remove(lock);
  // The target does not exist, so a probe that followed the link and created the file would leave
  // something at elsewhere.
  std::filesystem::create_symlink(dir.path() / "elsewhere", lock);
  EXPECT_EQ(probe_tool_lock(lock), ToolLock::link);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere")) << "never created";
  ::setenv("TMPDIR", "/some/tmp", 1);
  EXPECT_EQ(standalone_tool_lock_path(), std::filesystem::path("/some/tmp/terracotta/terracotta.lock"));
  ::unsetenv("TMPDIR");
  EXPECT_EQ(standalone_tool_lock_path(), std::filesystem::path("/tmp/terracotta/terracotta.lock"));
}

}  // namespace
}  // namespace quendari::platform
