/*
 * Runs the two game error commands by name through the command fixture, against records placed
 * straight into the runtime's table. The effect of a call is mostly read through the next
 * game_error_pending, and since that command also marks what it returns, the order and number of
 * calls in a test matter. The fixture registers the runtime once per test, so no record carries
 * over from one test to the next.
 */
#include <gtest/gtest.h>

#include "launch/game_error_commands.hpp"
#include "launch/launch_runtime.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::launch {
namespace {

using nlohmann::json;
using fakes::CommandFixture;

// Fills the serialised fields with recognisable values derived from the two arguments: created_at
// 100 gives started_at 95, token t1 gives inst-t1. acknowledged stays false, so the record counts
// as not yet handed over.
GameErrorRecord record(const std::string& token, std::uint64_t created_at) {
  GameErrorRecord r;
  r.token = token;
  r.instance_id = "inst-" + token;
  r.instance_name = "实例 " + token;
  r.code = -1;
  r.started_at = created_at - 5;
  r.created_at = created_at;
  r.title = "游戏异常退出";
  r.summary = "summary";
  r.findings = {{"内存不足", "detail", "evidence"}};
  r.suggestions = {"增加内存"};
  r.logs = {{"latest.log", "line", 7}};
  r.analysis_kind = "rules";
  return r;
}

class GameErrorCommands : public ::testing::Test {
 protected:
  void store(const GameErrorRecord& r) {
    auto errors = runtime->game_errors.lock();
    // A fatal assertion returns from this helper alone, not from the test that called it; the
    // lines after it in the test still run.
    ASSERT_TRUE(errors.has_value());
    (**errors)[r.token] = r;
  }
  std::string pending_token() {
    auto answer = f.call("game_error_pending");
    EXPECT_TRUE(answer.has_value());
    if (!answer || answer->is_null()) return "<none>";
    return (*answer)["token"].get<std::string>();
  }
  CommandFixture f;
  // Must stay declared after f, because members are initialised in declaration order and this
  // initialiser uses f.app. Registration comes before the lookup, which would otherwise have
  // nothing to find.
  std::shared_ptr<LaunchRuntime> runtime = [this] {
    register_runtime(*f.app);
    return f.app->state<LaunchRuntime>();
  }();
};

TEST_F(GameErrorCommands, PendingHandsARecordOutOnceInItsSerialisedForm) {
  store(record("t1", 100));
  auto answer = f.call("game_error_pending");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Comparing the whole text pins the key order as well as the values.
  EXPECT_EQ(answer->dump(),
            R"({"token":"t1","instance_id":"inst-t1","instance_name":"实例 t1","code":-1,"started_at":95,)"
            R"("created_at":100,"title":"游戏异常退出","summary":"summary","findings":[{"title":"内存不足",)"
            R"("detail":"detail","evidence":"evidence"}],"suggestions":["增加内存"],"logs":[{"file":"latest.log",)"
            R"("text":"line","modified":7}],"analysis_kind":"rules"})");
  EXPECT_EQ(pending_token(), "<none>");
}

TEST_F(GameErrorCommands, OldestFirstAndNeverAfterAnAck) {
  // Stored neither in ascending nor in descending time, so insertion order cannot give the
  // expected answer: with middle (200) acknowledged, early (100) must come before late (300).
  store(record("late", 300));
  store(record("early", 100));
  store(record("middle", 200));
  auto ack = f.call("game_error_ack", {{"token", "middle"}});
  ASSERT_TRUE(ack.has_value()) << ack.error();
  EXPECT_TRUE(ack->is_null());
  EXPECT_EQ(pending_token(), "early");
  EXPECT_EQ(pending_token(), "late");
  EXPECT_EQ(pending_token(), "<none>");
}

TEST_F(GameErrorCommands, AckOfAnUnknownTokenChangesNothing) {
  store(record("t1", 100));
  auto ack = f.call("game_error_ack", {{"token", "unknown"}});
  ASSERT_TRUE(ack.has_value());
  EXPECT_TRUE(ack->is_null());
  // The stored record is still handed out, so the stray ack did not touch it.
  EXPECT_EQ(pending_token(), "t1");
}

TEST_F(GameErrorCommands, NullCodeIsWrittenAsNull) {
  auto r = record("t1", 1);
  r.code.reset();
  store(r);
  auto answer = f.call("game_error_pending");
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE((*answer)["code"].is_null());
}

TEST_F(GameErrorCommands, ABrokenTableIsReportedAndChangesNothing) {
  store(record("t1", 100));
  runtime->game_errors.mark_broken();
  for (const char* name : {"game_error_pending", "game_error_ack"}) {
    // The token is needed by game_error_ack, which would otherwise fail for its missing key before
    // reaching the table; game_error_pending gets the same arguments.
    auto answer = f.call(name, {{"token", "t1"}});
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), kGameErrorsUnavailable);
  }
}

TEST_F(GameErrorCommands, AckNeedsItsToken) {
  auto answer = f.call("game_error_ack", json::object());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "command game_error_ack missing required key token");
}

}  // namespace
}  // namespace quendari::launch
