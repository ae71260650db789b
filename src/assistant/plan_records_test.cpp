/*
 * Pins the JSON forms of actions, turns and plans, and the behaviour of the runtime's plan table
 * and chat history. The first tests feed text to the readers and compare records, then write a
 * plan and read its actions back. The fixture tests store plans made by plan_at at chosen
 * distances from a fixed clock, then look into the table and the history. The plan's expected text
 * is written out in full, so a changed key order shows up here.
 */
#include "assistant/plan_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/assistant_runtime.hpp"
#include "tests/fakes/fixed_clock.hpp"

namespace quendari::assistant {
namespace {

using nlohmann::json;

// The text goes between the list's brackets, so it may hold several actions parted by commas. The
// message before it is there to be skipped.
Result<std::vector<Action>> actions_of(const std::string& actions_text) {
  return read_plan_actions(R"({"message":"说明","actions":[)" + actions_text + "]}");
}

TEST(PlanRecords, ActionsAreReadStrictly) {
  Action launch_without_id;
  launch_without_id.kind = "launch";
  Action full;
  full.kind = "memory";
  full.read_paths = {"/srv/a"};
  full.instance_id = "i1";
  // The largest value 32 bits hold, 2^32 - 1; the case with 5000000000 lies beyond it.
  full.memory_mb = 4294967295u;
  full.elevated = true;
  full.content_kind = "mods";
  Action from_array;
  from_array.kind = "rename";
  from_array.instance_id = "i1";
  from_array.name = "新名字";
  // Zero and false must come back as present values, distinct from the nulls around them in the
  // array.
  from_array.memory_mb = 0;
  from_array.elevated = false;

  struct Case {
    const char* what;
    std::string text;
    std::optional<Action> read;  // nothing: the whole list is unreadable
  };
  // Both refused arrays hold values of the right types in their first fourteen places, so only
  // their count can be the cause.
  const std::vector<Case> cases = {
      {"null is absent", R"({"kind":"launch","instance_id":null})", launch_without_id},
      {"every type", R"({"kind":"memory","read_paths":["/srv/a"],"instance_id":"i1","memory_mb":4294967295,)"
                     R"("elevated":true,"content_kind":"mods"})", full},
      {"a fifteenth key", R"({"kind":"launch","instance_id":"i1","shell":"rm"})", std::nullopt},
      {"a repeated key", R"({"kind":"launch","instance_id":"a","instance_id":"b"})", std::nullopt},
      {"memory below zero", R"({"kind":"memory","memory_mb":-1})", std::nullopt},
      {"memory beyond 32 bits", R"({"kind":"memory","memory_mb":5000000000})", std::nullopt},
      {"memory a fraction", R"({"kind":"memory","memory_mb":1.5})", std::nullopt},
      {"elevated as text", R"({"kind":"run_code","elevated":"true"})", std::nullopt},
      {"no kind", R"({"instance_id":"i1"})", std::nullopt},
      {"kind null", R"({"kind":null})", std::nullopt},
      {"read_paths null", R"({"kind":"launch","read_paths":null})", std::nullopt},
      {"a number for a text", R"({"kind":"rename","name":7})", std::nullopt},
      {"array form", R"(["rename",[],"i1","新名字",null,null,0,null,null,null,null,false,null,null])", from_array},
      {"array of thirteen", R"(["rename",[],"i1","新名字",null,null,0,null,null,null,null,false,null])", std::nullopt},
      {"array of fifteen", R"(["rename",[],"i1",null,null,null,0,null,null,null,null,false,null,null,1])",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto actions = actions_of(c.text);
    // Only the refusal is checked; its wording is left free.
    if (!c.read) {
      EXPECT_FALSE(actions) << c.what;
      continue;
    }
    ASSERT_TRUE(actions) << c.what << ": " << actions.error();
    ASSERT_EQ(actions->size(), 1u) << c.what;
    EXPECT_EQ(actions->front(), *c.read) << c.what;
  }
  // One bad action spoils the list; the plan itself must hold one.
  EXPECT_FALSE(actions_of(R"({"kind":"launch"},{"kind":"launch","x":1})"));
  EXPECT_FALSE(read_plan_actions(R"({"message":"没有动作"})"));
  // A bare list of actions is not taken for a plan.
  EXPECT_FALSE(read_plan_actions(R"([{"kind":"launch"}])"));
  // An empty list is enough, and the nested message shows that a skipped member need not be a
  // text.
  EXPECT_TRUE(read_plan_actions(R"({"message":{"nested":[1,2]},"actions":[]})"));
}

TEST(PlanRecords, TurnsTakeAnObjectOrAPair) {
  // The extra time key is ignored, where an action would be refused for an unknown key.
  EXPECT_EQ(chat_turn_from_value(json{{"role", "user"}, {"content", "你好"}, {"time", 1}}),
            (ChatTurn{"user", "你好"}));
  EXPECT_EQ(chat_turn_from_value(json::array({"assistant", "好的"})), (ChatTurn{"assistant", "好的"}));
  for (const json& bad : {json{{"role", "user"}}, json{{"role", "user"}, {"content", 1}}, json::array({"user"}),
                          json::array({"user", "a", "b"}), json("user")})
    EXPECT_FALSE(chat_turn_from_value(bad)) << bad.dump();
}

TEST(PlanRecords, APlanIsWrittenInFieldOrder) {
  AssistantPlan plan;
  plan.id = "0b9a4c1e-6f0d-4f3e-9d52-7c1b2a3d4e5f";
  plan.message = "打开云存档";
  plan.actions = {Action{.kind = "open_cloud"}};
  plan.created_at = 1700000000;
  plan.workspace = "/home/p/.local/share/app.tolvaren.launcher";
  plan.auto_execute = true;
  plan.request = "看看云存档";
  EXPECT_EQ(serialize_plan(plan),
            R"({"id":"0b9a4c1e-6f0d-4f3e-9d52-7c1b2a3d4e5f","message":"打开云存档","actions":[{"kind":"open_cloud"}],)"
            R"("created_at":1700000000,"workspace":"/home/p/.local/share/app.tolvaren.launcher",)"
            R"("needs_instance":false,"auto_execute":true,"request":"看看云存档","continuation":0})");
  // memory_mb and elevated hold 0 and false but are present, so both appear in the text; the unset
  // fields do not.
  plan.actions = {Action{.kind = "memory", .read_paths = {"/a"}, .instance_id = "i", .memory_mb = 0, .elevated = false}};
  EXPECT_EQ(plan_to_value(plan)["actions"].dump(),
            R"([{"kind":"memory","read_paths":["/a"],"instance_id":"i","memory_mb":0,"elevated":false}])");
  // What is written reads back as the same actions.
  auto back = read_plan_actions(plan_to_json(plan));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, plan.actions);
}

// The test framework builds the fixture anew for each test, so the table and history start fresh
// and a lock marked broken in one test does not reach the next.
class PlanTableTest : public ::testing::Test {
 protected:
  AssistantPlan plan_at(std::uint64_t created_at, std::string id, bool with_action = true) {
    AssistantPlan plan;
    plan.id = std::move(id);
    plan.created_at = created_at;
    if (with_action) plan.actions = {Action{.kind = "open_cloud"}};
    return plan;
  }
  std::vector<std::string> stored_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, plan] : **runtime_.plans.lock()) ids.push_back(id);
    // Sorted so that the comparisons do not hang on the table's own order.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::uint64_t now() const { return unix_secs_from(clock_.now()); }

  AssistantRuntime runtime_;
  fakes::FixedClock clock_;
};

TEST_F(PlanTableTest, AFullTableIsEmptiedBeforeTheNewPlan) {
  // Ten seconds is far below the age at which plans are pruned, so it is the count of ten that
  // empties the table at the eleventh call.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(store_plan(runtime_, clock_, plan_at(now() - 10, "p" + std::to_string(i)), "r", "m"));
  EXPECT_EQ(stored_ids().size(), 10u);
  ASSERT_TRUE(store_plan(runtime_, clock_, plan_at(now(), "new"), "r", "m"));
  EXPECT_EQ(stored_ids(), std::vector<std::string>{"new"});
}

TEST_F(PlanTableTest, OldPlansArePrunedAndPlainAnswersNotStored) {
  // The limit lies at 600 seconds: a plan of that age goes at the next call, one of 599 stays.
  ASSERT_TRUE(store_plan(runtime_, clock_, plan_at(now() - 600, "old"), "r", "m"));
  ASSERT_TRUE(store_plan(runtime_, clock_, plan_at(now() - 599, "young"), "r", "m"));
  ASSERT_TRUE(store_plan(runtime_, clock_, plan_at(now() + 3600, "future"), "r", "m"));
  // The call succeeds although the plan is not put in the table.
  ASSERT_TRUE(store_plan(runtime_, clock_, plan_at(now(), "answer", false), "r", "m"));
  // "old" was stored at its own call and pruned by the next.
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"future", "young"}));
  // Subtracting a later time from now in unsigned numbers would wrap to a huge age; a plan 5
  // seconds ahead must give 0.
  EXPECT_EQ(plan_age_secs(plan_at(now() + 5, "f"), now()), 0u);

  runtime_.plans.mark_broken();
  auto refused = store_plan(runtime_, clock_, plan_at(now(), "late"), "迟到", "迟到的回答");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "计划锁定失败");
  // Nothing is remembered of a plan that was not stored.
  EXPECT_EQ((**runtime_.chat_history.lock()).back(), (ChatTurn{"assistant", "m"}));
}

TEST_F(PlanTableTest, TheLastSixTurnsAreRemembered) {
  // Four exchanges make eight turns; keeping six drops the request and the answer of the first.
  for (int i = 1; i <= 4; ++i) remember_exchange(runtime_, "请求" + std::to_string(i), "回答" + std::to_string(i));
  const std::vector<ChatTurn> expected = {{"user", "请求2"}, {"assistant", "回答2"}, {"user", "请求3"},
                                          {"assistant", "回答3"}, {"user", "请求4"}, {"assistant", "回答4"}};
  EXPECT_EQ(**runtime_.chat_history.lock(), expected);
  runtime_.chat_history.mark_broken();
  remember_exchange(runtime_, "不会记住", "也不会");  // a broken history is left alone, no crash
}

}  // namespace
}  // namespace quendari::assistant
