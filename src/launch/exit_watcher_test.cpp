#include "launch/exit_watcher.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "launch/diagnosis_rules.hpp"
#include "launch/game_output_copier.hpp"
#include "launch/launch_java_support.hpp"
#include "launch/launch_runtime.hpp"
#include "launch/launch_test_support.hpp"
#include "launch/watch_commands.hpp"
#include "tests/fakes/standin_game.hpp"
#include "update/update_runtime.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::read_file;
using testing::write_file;

// Shared set-up for the tests that start a process. The fixture f is declared first because the
// paths below it are built from its directories.
struct Watchers : ::testing::Test {
  testing::LaunchFixture f;
  fs::path game = f.dir / "game";
  fs::path run_log = run_log_path(f.state->data_dir, "inst");
  std::shared_ptr<update::UpdateRuntime> update = std::make_shared<update::UpdateRuntime>();
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<ordered_json> exit_payload;
  // Both flags start as true, so a test that expects false also fails when the event never came.
  bool entry_present_at_exit = true;
  bool entry_present_at_failure = true;
  std::vector<int> exit_requests;
  std::vector<std::string> secrets;

  Watchers() {
    register_runtime(*f.app);
    f.app->manage(update);
    fs::create_directories(game);
    f.app->add_sink([this](const std::string& name, const ordered_json& payload) {
      // Looked up at the moment of the event, as the order of clearing the entry and reporting is
      // what counts. The table's lock is a temporary and is gone before the mutex is taken, so the
      // two are never held together.
      const bool present = (*f.state->processes.lock())->contains("inst");
      std::lock_guard lock(mutex);
      if (name == "game-failure") entry_present_at_failure = present;
      if (name == "game-exit") {
        entry_present_at_exit = present;
        exit_payload = payload;
        changed.notify_all();
      }
    });
    f.app->on_exit_request = [this](int code) {
      std::lock_guard lock(mutex);
      exit_requests.push_back(code);
    };
  }


  // Starts a program as the launch does: header first, table entry, watchers.
  int launch(platform::GameCommand command, bool restore = false, bool offline = false,
             std::optional<fs::path> args_file = std::nullopt) {
    command.cwd = game;
    // Written before the start, because the copiers add the game's output behind this header.
    write_file(run_log, "header line 1\nheader line 2\n");
    auto process = platform::GameProcess::start(command);
    EXPECT_TRUE(process.has_value()) << process.error();
    // Read now, since the process is moved into the watch below and the tests still need the pid
    // for signals.
    const int pid = process->pid();
    (*f.state->processes.lock())->insert_or_assign("inst", state::RunningGame{"inst", pid, process->process_group()});
    ExitWatch watch{std::move(*process), {}, {}, "inst", 1, false, false, {}, {}, nullptr, {}, {}};
    watch.instance_id = "inst";
    // So early that a log written during the test counts as belonging to this run.
    watch.started_at = 1;
    watch.restore_window = restore;
    watch.offline_start = offline;
    watch.args_file = std::move(args_file);
    watch.app = f.app.get();
    watch.state = f.state;
    watch.secrets = secrets;
    start_game_watchers(std::move(watch));
    return pid;
  }
  platform::GameCommand standin(std::vector<std::string> args) {
    std::vector<std::string> all{"-cp", fakes::standin_game_jar().string() + ":" + fakes::standin_library_jar().string(),
                                 fakes::kStandinMainClass};
    all.insert(all.end(), args.begin(), args.end());
    return {testing::real_java(), all, {}, {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS"}};
  }
  static platform::GameCommand shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}, {}, {}}; }
  // The predicate also covers an event that came before the wait began. After a timeout the answer
  // is a string, which equals none of the expected objects, so the comparison fails with a
  // readable text.
  ordered_json wait_exit(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [this] { return exit_payload.has_value(); });
    return exit_payload.value_or(ordered_json("<no game-exit>"));
  }
  std::vector<std::string> failure_titles() {
    std::vector<std::string> out;
    for (auto& [name, payload] : f.app->events())
      if (name == "game-failure") out.push_back(payload["title"].get<std::string>());
    return out;
  }
};

TEST_F(Watchers, AFloodedConsoleIsCappedAndTheGameStillEnds) {
  // Three times what the log may keep. The rest must still be read from the pipe, or the game
  // would block on a full one and never end.
  launch(standin({"--standin-print-mib", "3"}));
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 0}}));
  const std::string log = read_file(run_log);
  ASSERT_TRUE(log.starts_with("header line 1\nheader line 2\n"));
  // Shows that the kept bytes are the game's own: 1 MiB of such lines holds 1,024 × 1,023 =
  // 1,047,552 x's.
  std::size_t flood = 0;
  for (char c : log) flood += c == 'x';
  // Lines of 1,023 'x' and a newline; what the copier kept of stdout is the
  // header-less rest, of which the 'x' are all but the line ends.
  const std::size_t stdout_bytes = log.size() - std::string("header line 1\nheader line 2\n").size();
  EXPECT_GE(stdout_bytes, 1'048'576u);
  // 1 MiB plus 8,191 bytes, so the cap may be passed by less than 8 KiB.
  EXPECT_LE(stdout_bytes, 1'056'767u);
  EXPECT_GT(flood, 1'000'000u);
  EXPECT_TRUE(failure_titles().empty());
  EXPECT_FALSE(entry_present_at_exit);
}

// A game that prints its arguments: the token is masked even when it arrives
// in pieces, and what read_logs answers is the masked log.
TEST_F(Watchers, HeldSecretsNeverReachTheRunLog) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.access-token-of-the-run";
  // Longest first, as ExitWatch asks, and set before launch(), which copies the list into the
  // watch.
  secrets = {token, "provider-key-4711"};
  // The token comes once whole and once split after its tenth character, the key split before its
  // digits. The pauses of 0.2 s make the pieces likely to arrive in separate reads, where a mask
  // applied to each read alone would miss them.
  launch(shell("printf -- '--accessToken %s\\n' '" + token + "'; printf 'key provider-key-'; sleep 0.2; "
               "printf '4711 and %.10s' '" + token + "'; sleep 0.2; printf '%s\\n' '" + token.substr(10) + "'"));
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 0}}));
  const std::string log = read_file(run_log);
  EXPECT_EQ(log, "header line 1\nheader line 2\n--accessToken [REDACTED_CREDENTIAL]\n"
                 "key [REDACTED_CREDENTIAL] and [REDACTED_CREDENTIAL]\n");
  auto ctx = f.ctx();
  auto answer = read_logs_command(ctx, nlohmann::json{{"id", "inst"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->get<std::string>().find("access-token"), std::string::npos);
}

TEST(RunLog, IsReadableByItsOwnerOnly) {
  fakes::TempDir dir;
  const auto log = dir / "inst.log";
  write_file(log, "an older log");
  // The mode given when opening a file counts only if the file is created, so an existing log with
  // wider permissions is a case of its own beside the new file below.
  fs::permissions(log, fs::perms(0644));
  start_run_log(log, "header\n");
  EXPECT_EQ(read_file(log), "header\n");
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(log);
  start_run_log(log, "new\n");
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Watchers, AnAbnormalEndGivesARecordAfterTheEntryIsGone) {
  const auto args_file = f.state->data_dir / "runtime" / "inst" / "launch.args";
  write_file(args_file, "-cp x\n");
  // Added before the launch so that the window is there when the watcher looks for it.
  auto window = f.app->add_window("main");
  launch(standin({"--standin-latest-log", "java.lang.OutOfMemoryError: Java heap space\n", "--standin-exit", "3"}),
         /*restore=*/true, false, args_file);
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 3}}));
  EXPECT_FALSE(fs::exists(args_file));
  EXPECT_FALSE(entry_present_at_exit);
  // The entry must be gone by the time the failure is announced, or the interface could still take
  // the instance for running.
  EXPECT_FALSE(entry_present_at_failure);
  EXPECT_EQ(failure_titles(), (std::vector<std::string>{std::string(kTitleAbnormalEnd)}));
  auto errors = f.app->state<LaunchRuntime>()->game_errors.lock();
  ASSERT_EQ((*errors)->size(), 1u);
  const auto& record = (*errors)->begin()->second;
  EXPECT_EQ(record.code, 3);
  EXPECT_EQ(record.findings.at(0).title, "游戏内存不足");
  // Restored for "minimize_restore", then once more by the failure report.
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"unminimize", "show", "focus", "unminimize", "show", "focus"}));
  EXPECT_NE(read_file(run_log).find("arg:--standin-exit"), std::string::npos);
}

TEST_F(Watchers, AGameKilledFromOutsideEndsWith137) {
  auto window = f.app->add_window("main");
  const int pid = launch(standin({"--standin-sleep"}));
  // Wait until the game is up, then kill it the hard way.
  for (int i = 0; i < 600 && read_file(run_log).find("standin: sleeping") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Sent to the game alone, not to its group. After 600 rounds of 50 ms, about 30 s, it is sent
  // even if the line never showed up.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // 137 is 128 plus SIGKILL's 9: an end by signal is reported as a code, not as null.
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 137}}));
  EXPECT_EQ(failure_titles().size(), 1u);
  // Not asked to restore: only the failure report brings the window back.
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST_F(Watchers, NoWindowComesBackWhileTheLauncherExits) {
  // Set before the launch, since the watcher asks whether the launcher is exiting only once the
  // game has ended. Neither the restore step nor the failure report may then touch the window, but
  // the failure is still announced.
  update->exit_state = update::kExitTaskRunning;
  auto window = f.app->add_window("main");
  launch(shell("exit 5"), /*restore=*/true);
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 5}}));
  EXPECT_TRUE(window->calls().empty());
  EXPECT_EQ(failure_titles().size(), 1u);
}

TEST_F(Watchers, AGrandchildHoldingTheOutputDelaysTheEndByAboutTwoSeconds) {
  const auto begun = std::chrono::steady_clock::now();
  // The grandchild keeps the game's standard output open long after the game.
  const int group = launch(shell("sleep 30 2>/dev/null & echo started; exit 0"));
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 0}}));
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  // Long before the grandchild's 30 s, with room for a busy machine.
  EXPECT_LT(took, std::chrono::seconds(15));
  // The negative number addresses the whole group, which has the game's pid as its id. It ends the
  // leftover sleep, and the result 0 shows that the group still had a member.
  EXPECT_EQ(::kill(-group, SIGKILL), 0) << "the grandchild still runs in the game's group";
}

TEST_F(Watchers, OfflineStartExitsWithTheGamesCode) {
  launch(shell("exit 0"), false, /*offline=*/true);
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 0}}));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(exit_requests, (std::vector<int>{0}));
    // Both are reset because wait_exit() would otherwise return at once with the payload of the
    // first game.
    exit_requests.clear();
    exit_payload.reset();
  }
  ::testing::internal::CaptureStderr();
  // No latest.log exists here, so the finding can only come from the run log, where the error
  // output was copied.
  launch(shell("echo 'Exception: java.lang.UnsatisfiedLinkError' >&2; exit 7"), false, true);
  EXPECT_EQ(wait_exit(), (ordered_json{{"id", "inst"}, {"code", 7}}));
  // Complete by now: the watcher prints and flushes before it sends "game-exit".
  const std::string printed = ::testing::internal::GetCapturedStderr();
  std::lock_guard lock(mutex);
  EXPECT_EQ(exit_requests, (std::vector<int>{7}));
  EXPECT_EQ(printed, std::string(kTitleAbnormalEnd) + "\n本地库或处理器架构不匹配。游戏加载本地库时失败。\n");
}

}  // namespace
}  // namespace quendari::launch
