/*
 * Tries the stop and log commands on a launch fixture: with no game, with a process that is gone,
 * with a real Java child and with logs of chosen sizes. The tests enter games into the processes
 * table themselves, because the stop command finds the process group there. After each stop they
 * also check whether a request remains in LaunchRuntime.
 */
#include "launch/watch_commands.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launch/exit_watcher.hpp"
#include "launch/game_output_copier.hpp"
#include "launch/launch_java_support.hpp"
#include "launch/launch_runtime.hpp"
#include "launch/launch_test_support.hpp"
#include "tests/fakes/standin_game.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

struct WatchCommands : ::testing::Test {
  testing::LaunchFixture f;
  // Members are initialised in order, so f is ready when this runs. Without a registered runtime
  // the stop command would answer kStopNotRecorded.
  std::shared_ptr<LaunchRuntime> runtime = [this] {
    register_runtime(*f.app);
    return f.app->state<LaunchRuntime>();
  }();
  // Both commands have the same signature, so the pointer type of one serves for either.
  Result<nlohmann::ordered_json> call(decltype(&stop_instance_command) command, const std::string& id) {
    auto ctx = f.ctx();
    return command(ctx, json{{"id", id}});
  }
  bool stop_requested() { return (*runtime->stop_requests.lock())->contains("inst"); }
};

TEST_F(WatchCommands, StoppingAGameThatDoesNotRunRecordsNothing) {
  auto answer = call(stop_instance_command, "inst");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNotRunning);
  EXPECT_FALSE(stop_requested());
}

TEST_F(WatchCommands, AGroupAlreadyGoneWithdrawsTheRequest) {
  // A process that has come and gone: its group no longer exists.
  const pid_t gone = ::fork();
  // _exit ends the child without running the exit handlers or flushing the buffers it inherited
  // from the test process.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  (*f.state->processes.lock())->insert_or_assign("inst", state::RunningGame{"inst", gone, gone});
  auto answer = call(stop_instance_command, "inst");
  ASSERT_FALSE(answer);
  // The request was recorded before the signal was tried, so its absence below shows that the
  // failure path took it out again.
  EXPECT_EQ(answer.error(), kStopFailed);
  EXPECT_FALSE(stop_requested());
}

TEST_F(WatchCommands, TheStandInGameStopsOnRequestAndLeavesNoRecord) {
  const fs::path game = f.dir / "game";
  fs::create_directories(game);
  const auto log = run_log_path(f.state->data_dir, "inst");
  write_file(log, "header\n");
  platform::GameCommand command{testing::real_java(),
                                {"-cp", fakes::standin_game_jar().string() + ":" + fakes::standin_library_jar().string(),
                                 fakes::kStandinMainClass, "--standin-sleep"},
                                game,
                                {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS"}};
  auto process = platform::GameProcess::start(command);
  ASSERT_TRUE(process) << process.error();
  (*f.state->processes.lock())->insert_or_assign("inst", state::RunningGame{"inst", process->pid(), process->process_group()});
  std::promise<nlohmann::ordered_json> exited;
  // A promise can be set only once, so this relies on a single game-exit event.
  f.app->add_sink([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (name == "game-exit") exited.set_value(payload);
  });
  // The process is moved away here, so its pid and group had to be read for the table beforehand.
  ExitWatch watch{std::move(*process), {}, {}, "inst", 1, false, false, {}, {}, f.app.get(), f.state, {}};
  start_game_watchers(std::move(watch));
  // Waits up to 30 seconds (600 times 50 ms) for the game to be up, so that the signal doesn't hit
  // a JVM still starting. Running out of time isn't a failure in itself; the checks below decide.
  for (int i = 0; i < 600 && read_file(log).find("standin: sleeping") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  auto answer = call(stop_instance_command, "inst");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // The exit event may already have arrived; its value then waits in the shared state.
  auto future = exited.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // 143 is 128 + 15, the code for an end by SIGTERM.
  EXPECT_EQ(future.get()["code"], 143);
  EXPECT_NE(read_file(log).find("standin: terminated"), std::string::npos) << "shutdown hooks ran";
  EXPECT_FALSE(stop_requested()) << "the diagnosis consumed the request";
  EXPECT_TRUE((*runtime->game_errors.lock())->empty());
  // The exit code isn't 0, yet a requested stop must not be announced as a failure.
  for (auto& [name, payload] : f.app->events()) EXPECT_NE(name, "game-failure");
}

TEST_F(WatchCommands, ReadLogsGivesTheEndOfTheRunLog) {
  const auto log = run_log_path(f.state->data_dir, "inst");
  // The instance is known but has no log file yet, so the failed open gives the answer.
  auto missing = call(read_logs_command, "inst");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kNoRunLog);

  const std::string small(100, 's');
  write_file(log, small);
  EXPECT_EQ(call(read_logs_command, "inst").value(), small);

  // 200000 bytes in all, with the last 65536 filled differently, so a window that is off by one
  // byte would show.
  std::string big(200'000 - 65'536, 'a');
  big += std::string(65'536, 'b');
  write_file(log, big);
  EXPECT_EQ(call(read_logs_command, "inst").value(), std::string(65'536, 'b'));

  // "中" is three bytes; the window starts on its second, so two stray
  // continuation bytes open the window: each becomes U+FFFD.
  write_file(log, std::string(10, 'p') + "x中" + std::string(65'534, 'c'));
  // The file has 10 + 1 + 3 + 65534 = 65548 bytes, so the window starts at offset 12, one past the
  // character's first byte. Each replacement takes three bytes for one, so the answer is slightly
  // longer than the window.
  EXPECT_EQ(call(read_logs_command, "inst").value(), "\uFFFD\uFFFD" + std::string(65'534, 'c'));

  // The instance is looked up before its log, so an unknown id gets this message and not
  // kNoRunLog.
  auto unknown = call(read_logs_command, "nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "找不到这个实例，请刷新列表。");
}

}  // namespace
}  // namespace quendari::launch
