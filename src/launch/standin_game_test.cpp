// The stand-in game the launch tests start: what it reports and what its
// arguments make it do.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "launch/launch_java_support.hpp"
#include "launch/launch_test_support.hpp"
#include "tests/fakes/standin_game.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;

// Joined with the colon that separates class path entries on Unix. The report test expects this
// same string back from the game.
std::string standin_class_path() {
  return fakes::standin_game_jar().string() + ":" + fakes::standin_library_jar().string() + ":" +
         fakes::standin_glfw_jar().string();
}

struct StandinRun {
  platform::ChildOutcome outcome;
  static StandinRun start(const std::vector<std::string>& game_args, const fs::path& cwd,
                          std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    // The order matters to the java launcher: options must come before the main class, and
    // whatever follows it reaches main() as arguments.
    std::vector<std::string> args = {"-Xmx64M", "-Dstandin.env=STANDIN_UNSET_VAR", "-cp", standin_class_path(),
                                      fakes::kStandinMainClass};
    args.insert(args.end(), game_args.begin(), game_args.end());
    platform::ChildCommand command{testing::real_java(), args, cwd, {}};
    platform::ChildLimits limits;
    limits.deadline = deadline;
    // Room for 4 MiB of output, twice what the mebibyte test prints, so that its report fits as
    // well.
    limits.tail_bytes = 4u << 20;
    auto outcome = platform::run_child_process(command, limits);
    // This records a failure without returning, so a child that could not be run yields a default
    // outcome for the caller's own checks.
    EXPECT_TRUE(outcome);
    return StandinRun{outcome ? *outcome : platform::ChildOutcome{}};
  }
};

class StandinGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without this JDK doesn't
    // count as a failure.
    if (!fs::exists(testing::real_java())) GTEST_SKIP() << "no JDK 17";
  }
  // Each test gets its own directory as the game's working directory, so files written by one game
  // can't be counted in another test.
  fakes::TempDir dir;
};

TEST_F(StandinGame, ReportsHowItWasStartedThenExitsWithTheAskedCode) {
  // The two readings enclose the whole child run, so the start time it prints must lie strictly
  // between them.
  const auto before = std::chrono::steady_clock::now().time_since_epoch();
  auto run = StandinRun::start({"--username", "Steve", "--standin-exit", "7"}, dir.path());
  const auto after = std::chrono::steady_clock::now().time_since_epoch();
  EXPECT_EQ(run.outcome.end, platform::ChildOutcome::End::exited);
  EXPECT_EQ(run.outcome.exit_code, 7);
  // First the moment main() began, on the monotonic clock this process reads too.
  const std::string& out = run.outcome.out;
  // rfind from position 0 can match only at the very beginning, which makes it a prefix test.
  ASSERT_EQ(out.rfind("started:", 0), 0u) << out;
  const std::size_t end = out.find('\n');
  // "started:" is eight characters long, so the number runs from index 8 to the end of the line.
  const std::chrono::nanoseconds started(std::stoll(out.substr(8, end - 8)));
  EXPECT_GT(started, before);
  EXPECT_LT(started, after);
  // The rest is compared whole, so an extra or reordered line fails. The -cp option appears as the
  // classpath line, not as a jvm-arg.
  EXPECT_EQ(out.substr(end + 1), "jvm-arg:-Xmx64M\njvm-arg:-Dstandin.env=STANDIN_UNSET_VAR\nclasspath:" + standin_class_path() +
                                 "\narg:--username\narg:Steve\narg:--standin-exit\narg:7\nenv:STANDIN_UNSET_VAR unset\n"
                                 "library:standin-library loaded\n");
}

TEST_F(StandinGame, WritesLogsCrashReportsAndFatalErrorFiles) {
  auto run = StandinRun::start({"--standin-latest-log", "日志 line", "--standin-crash-report", "Boom",
                                "--standin-hs-err", "SIGSEGV", "--standin-exit", "1"},
                               dir.path());
  EXPECT_EQ(run.outcome.exit_code, 1);
  EXPECT_EQ(testing::read_file(dir / "logs" / "latest.log"), "日志 line");
  EXPECT_NE(testing::read_file(dir / "crash-reports" / "crash-2026-01-01_00.00.00-client.txt").find("Boom"),
            std::string::npos);
  // By the JVM's convention the process number follows this prefix, so files are counted by prefix
  // instead of opened by name.
  std::size_t hs_err = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    hs_err += e.path().filename().string().starts_with("hs_err_pid");
  EXPECT_EQ(hs_err, 1u);
}

TEST_F(StandinGame, PrintsMebibytesAndSleepsUntilStopped) {
  auto big = StandinRun::start({"--standin-print-mib", "2"}, dir.path());
  EXPECT_EQ(big.outcome.exit_code, 0);
  // With the newline a line is 1024 bytes, so 2 MiB are 2048 of them. Measuring from the first one
  // leaves out the report printed before it.
  std::string line(1023, 'x');
  line.push_back('\n');
  const auto first = big.outcome.out.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(big.outcome.out.size() - first, 2u << 20) << "2 MiB after the report";
  // This run doesn't end by itself; the deadline stops it. The JVM must start and print its line
  // within those 1.5 seconds.
  auto sleeping = StandinRun::start({"--standin-sleep"}, dir.path(), std::chrono::milliseconds(1500));
  EXPECT_EQ(sleeping.outcome.end, platform::ChildOutcome::End::timed_out);
  EXPECT_NE(sleeping.outcome.out.find("standin: sleeping\n"), std::string::npos);
}

}  // namespace
}  // namespace quendari::launch
