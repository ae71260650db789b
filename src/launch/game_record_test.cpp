/*
 * Plays a launcher restart with a real shell process as the game: the record is written, then
 * adopt_recorded_games runs as it would at start-up. One test follows an adopted game to its end,
 * the other feeds in records that no longer match a live process. Clean-up after adoption happens
 * on the watcher's task, so those checks wait for it, while stale records are cleared before the
 * call returns.
 */
#include "launch/game_record.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launch/launch_environment.hpp"
#include "launch/launch_instance_command.hpp"
#include "launch/launch_prepare.hpp"
#include "launch/launch_runtime.hpp"
#include "launch/launch_test_support.hpp"
#include "platform/game_process.hpp"
#include "state/file_safety.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

struct RestartedLauncher : ::testing::Test {
  testing::LaunchFixture f;
  // Uses f, so it must stay declared after it.
  fs::path args_file = f.state->data_dir / "runtime" / "inst" / "launch.args";

  RestartedLauncher() {
    register_runtime(*f.app);
    // Fixed answers stand in for the machine's own, so the launch command sees the same values on
    // any host.
    f.app->manage(std::make_shared<LaunchEnvironment>(LaunchEnvironment{
        [] { return std::optional<std::string>(); }, [] { return std::optional<std::uint32_t>(60); },
        [] { return Result<platform::MemoryStatus>(platform::MemoryStatus{16384, 12000, "normal"}); }}));
  }
  // The game as the launcher before the crash started it: its own group.
  platform::GameProcess start_game() {
    auto game = platform::GameProcess::start({"/bin/sh", {"-c", "sleep 60"}, "/tmp", {}});
    EXPECT_TRUE(game) << game.error();
    return std::move(*game);
  }
  bool listed() { return (*f.state->processes.lock())->contains("inst"); }
  // Waits up to 200 times 25 ms, five seconds, well above the watcher's 500 ms poll. The condition
  // is asked once more at the end, so success on the last moment still counts.
  bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return done();
  }
};

TEST_F(RestartedLauncher, KnowsTheRunningGameUntilItEnds) {
  auto game = start_game();
  ASSERT_TRUE(record_started_game(f.state->data_dir, "inst", game.pid()));
  // Stands for the argument file left by the launch; its removal is checked below.
  write_file(args_file, "-cp x\n");

  adopt_recorded_games(*f.app, f.state);
  ASSERT_TRUE(listed());
  auto ctx = f.ctx();
  // No launch happened in this test, so the refusal can come only from the adopted entry.
  auto second = launch_instance_command(ctx, nlohmann::json{{"id", "inst"}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kAlreadyRunning);
  EXPECT_FALSE(state::ensure_instance_not_running(*f.state, "inst")) << "deletion and world edits are refused too";

  // A negative pid signals the whole process group, which works because the game leads its own.
  ASSERT_EQ(::kill(-game.pid(), SIGTERM), 0);
  (void)game.wait_for_end();
  // The game is a child of this test, so after its end it keeps its pid as a zombie until it is
  // reaped.
  game.reap();
  // The watcher deletes the files before it drops the entry, so both can be checked without
  // another wait. The event follows the entry, which is why it gets a wait of its own.
  ASSERT_TRUE(wait_until([&] { return !listed(); }));
  EXPECT_FALSE(fs::exists(game_record_path(f.state->data_dir, "inst")));
  EXPECT_FALSE(fs::exists(args_file));
  ASSERT_TRUE(wait_until([&] { return !f.app->events().empty(); }));
  EXPECT_EQ(f.app->events().back().first, "game-exit");
  EXPECT_EQ(f.app->events().back().second, (nlohmann::ordered_json{{"id", "inst"}, {"code", nullptr}}));
}

TEST_F(RestartedLauncher, AStaleRecordIsRemovedWithTheArgumentFile) {
  auto game = start_game();
  const int pid = game.pid();
  // Recorded while the process is alive, since recording a dead one fails; the kill comes
  // afterwards.
  ASSERT_TRUE(record_started_game(f.state->data_dir, "inst", pid));
  ::kill(-pid, SIGKILL);
  (void)game.wait_for_end();
  game.reap();
  write_file(args_file, "-cp x\n");
  // The pid no longer has a live process with the recorded start time, so this clears the files
  // and starts no watcher.
  adopt_recorded_games(*f.app, f.state);
  EXPECT_FALSE(listed());
  EXPECT_FALSE(fs::exists(game_record_path(f.state->data_dir, "inst")));
  EXPECT_FALSE(fs::exists(args_file));

  // A record naming a live process with another start time (the id reused) is stale too.
  write_file(game_record_path(f.state->data_dir, "inst"),
             nlohmann::json{{"pid", ::getpid()}, {"start_time", 1}, {"instance", "inst"}}.dump());
  // The test's own pid is certainly alive, so it is the start time of 1 that makes this record
  // stale.
  adopt_recorded_games(*f.app, f.state);
  EXPECT_FALSE(listed());
  EXPECT_FALSE(fs::exists(game_record_path(f.state->data_dir, "inst")));
}

}  // namespace
}  // namespace quendari::launch
