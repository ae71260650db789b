/*
 * Drives report_game_failure against a headless app and looks at what it leaves behind: the table,
 * the events emitted, and the calls made on the main window. The fixture registers both the launch
 * runtime and an update runtime, whose exit_state a test can change to simulate the launcher's
 * exit. The JSON text and the millisecond clock are checked apart from that path.
 */
#include "launch/game_failure_report.hpp"

#include <gtest/gtest.h>

#include "launch/game_error_commands.hpp"
#include "launch/launch_runtime.hpp"
#include "launch/launch_test_support.hpp"
#include "update/update_runtime.hpp"

namespace quendari::launch {
namespace {

// Leaves code, findings and logs empty; tests that need them set them afterwards.
GameErrorRecord failure_record(const std::string& token, std::uint64_t created_at) {
  GameErrorRecord r;
  r.token = token;
  r.instance_id = "inst";
  r.instance_name = "测试实例";
  r.started_at = 1;
  r.created_at = created_at;
  r.title = "游戏异常结束";
  r.summary = "s";
  r.suggestions = {"x"};
  r.analysis_kind = "basic";
  return r;
}

struct Reports : ::testing::Test {
  testing::LaunchFixture f;
  // The app is given this same object, so setting exit_state here is what launcher_exiting reads.
  std::shared_ptr<update::UpdateRuntime> update = std::make_shared<update::UpdateRuntime>();
  Reports() {
    register_runtime(*f.app);
    f.app->manage(update);
  }
  // Returns the tokens in the order the events were emitted, skipping events of other names.
  std::vector<std::string> failure_tokens() {
    std::vector<std::string> out;
    for (auto& [name, payload] : f.app->events())
      if (name == "game-failure") out.push_back(payload["token"].get<std::string>());
    return out;
  }
  // Marks the record it returns, so successive calls walk through the table from the oldest on.
  std::string pending() {
    auto ctx = f.ctx();
    auto answer = game_error_pending_command(ctx, nlohmann::json::object());
    if (!answer) return "<error>";
    return answer->is_null() ? "<none>" : (*answer)["token"].get<std::string>();
  }
};

TEST_F(Reports, TheTableKeepsTheNewestTwentyAndPendingNeverReturnsTheEvicted) {
  // created_at runs from 1000 to 1020, so the 21st report pushes the table over its limit and t0,
  // with 1000, is dropped.
  for (int i = 0; i < 21; ++i) report_game_failure(*f.app, failure_record("t" + std::to_string(i), 1000 + i));
  EXPECT_EQ((*f.app->state<LaunchRuntime>()->game_errors.lock())->size(), 20u);
  // Eviction does not take back an announcement: t0 was emitted too, which makes 21 events for 20
  // records.
  EXPECT_EQ(failure_tokens().size(), 21u);
  for (int i = 1; i < 21; ++i) EXPECT_EQ(pending(), "t" + std::to_string(i));
  EXPECT_EQ(pending(), "<none>");
}

TEST_F(Reports, SerialisationIsCompactInDeclarationOrder) {
  auto r = failure_record("tok", 5);
  r.code = std::nullopt;
  r.findings = {{"T", "D", "E"}};
  // The log text holds a real line break here, while the raw string below expects a backslash and
  // an n: the break must be escaped, keeping the output on one line.
  r.logs = {{"launcher.log", "a\nb", 9}};
  std::string text;
  serialize_game_error_record(r, text);
  EXPECT_EQ(text, R"({"token":"tok","instance_id":"inst","instance_name":"测试实例","code":null,"started_at":1,)"
                  R"("created_at":5,"title":"游戏异常结束","summary":"s","findings":[{"title":"T","detail":"D",)"
                  R"("evidence":"E"}],"suggestions":["x"],"logs":[{"file":"launcher.log","text":"a\nb",)"
                  R"("modified":9}],"analysis_kind":"basic"})");
  r.code = -1;
  // Needed because the serialiser appends to the text it is given.
  text.clear();
  serialize_game_error_record(r, text);
  EXPECT_NE(text.find(R"("code":-1,)"), std::string::npos);
}

TEST_F(Reports, AnOpenMainWindowComesBackInOrder) {
  auto window = f.app->add_window("main");
  report_game_failure(*f.app, failure_record("a", 1));
  // The order matters as well as the set of calls, and no drop hook is installed on a window that
  // was open all along.
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_TRUE(f.app->created_windows().empty());
}

TEST_F(Reports, AClosedMainWindowIsCreatedAgainWithItsDropHook) {
  report_game_failure(*f.app, failure_record("a", 1));
  EXPECT_EQ(f.app->created_windows(), (std::vector<std::string>{"main"}));
  // The cast reaches the headless window's list of calls. The loop below waits up to 200 times 10
  // ms, two seconds, for the posted task and ends early once a call is recorded.
  auto window = std::dynamic_pointer_cast<platform::HeadlessWindow>(f.app->window("main"));
  ASSERT_TRUE(window);
  // The hook runs on the main thread, posted after the window exists.
  for (int i = 0; i < 200 && window->calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"install_drop_hook"}));
  EXPECT_EQ(failure_tokens(), (std::vector<std::string>{"a"}));
}

TEST_F(Reports, DuringTheLaunchersExitTheRecordIsKeptAndAnnouncedWithoutAnyWindow) {
  // Any state other than kRunning counts as exiting.
  update->exit_state = update::kExitTaskRunning;
  // The first report meets an open window and must leave it alone; the second runs after its
  // removal and must not create another.
  auto window = f.app->add_window("main");
  report_game_failure(*f.app, failure_record("a", 1));
  f.app->remove_window("main");
  report_game_failure(*f.app, failure_record("b", 2));
  EXPECT_TRUE(window->calls().empty());
  EXPECT_TRUE(f.app->created_windows().empty());
  EXPECT_EQ(failure_tokens(), (std::vector<std::string>{"a", "b"}));
  // The record was stored despite the exit, and a (1) is older than b (2).
  EXPECT_EQ(pending(), "a");
}

TEST(MillisClock, CountsMillisecondsAndZeroBefore1970) {
  struct Fixed : Clock {
    std::chrono::system_clock::time_point at;
    std::chrono::system_clock::time_point now() const override { return at; }
  } clock;
  clock.at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  EXPECT_EQ(unix_millis_now(clock), 1'700'000'000'123u);
  // Five milliseconds before 1970 give a negative count, which must come out as 0 and not wrap
  // around.
  clock.at = std::chrono::system_clock::time_point(std::chrono::milliseconds(-5));
  EXPECT_EQ(unix_millis_now(clock), 0u);
}

}  // namespace
}  // namespace quendari::launch
