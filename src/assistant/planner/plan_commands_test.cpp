/*
 * Calls execute_plan, select_plan_instance and discard_plan through the dispatcher on plans
 * written straight into the pending table. Each refusal is checked for its text and for what it
 * leaves in the table, since some refusals keep the plan and others use it up. Runs that start are
 * followed to the final report through the job's events.
 */
#include "assistant/planner/plan_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/planner/planner_test_support.hpp"
#include "core/clock.hpp"

namespace quendari::planner {
namespace {

using namespace testing;
using assistant::Action;
using assistant::AssistantPlan;

class PlanCommands : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    add_instance(assistant_instance(dir_.path(), "a1", "生存服"));
  }
  std::uint64_t now() const { return unix_secs_from(clock_->now()); }
  // Every field the checks look at is set to pass: made just now, in the current data folder, with
  // one action that needs no instance. A case then spoils the one thing it is about.
  AssistantPlan pending(const std::string& id, std::vector<Action> actions = {Action{.kind = "open_cloud"}}) {
    AssistantPlan plan;
    plan.id = id;
    plan.message = "打开云存档";
    plan.actions = std::move(actions);
    plan.created_at = now();
    plan.workspace = f.state->data_dir.string();
    plan.request = "打开云存档";
    return plan;
  }
  // Replaces a plan already stored under the same id.
  void put(const AssistantPlan& plan) { (**assistant_runtime()->plans.lock())[plan.id] = plan; }
  // Answers a copy, so the plans lock is free again when the caller compares.
  std::optional<AssistantPlan> stored(const std::string& id) {
    auto plans = assistant_runtime()->plans.lock();
    auto it = (*plans)->find(id);
    if (it == (*plans)->end()) return std::nullopt;
    return it->second;
  }
  Result<nlohmann::ordered_json> execute(const std::string& id, bool automatic = false) {
    return f.call("execute_plan", {{"id", id}, {"automatic", automatic}});
  }
};

TEST_F(PlanCommands, ExecuteAndItsRefusals) {
  // make builds the plan inside the loop, after the common settings are restored. arrange runs
  // last, once the plan is stored, so it can override those settings just before the call.
  struct Case {
    const char* what;
    std::function<AssistantPlan()> make;
    bool automatic = false;
    std::string error = {};  // empty: the job starts
    bool still_pending = false;
    std::function<void()> arrange = {};
  };
  auto plain = [this] { return pending("p"); };
  const std::vector<Case> cases = {
      {"a fresh plan", plain},
      {"600 seconds old",
       [this] {
         auto p = pending("p");
         // Exactly at the limit, which still runs.
         p.created_at -= 600;
         return p;
       }},
      {"601 seconds old",
       [this] {
         auto p = pending("p");
         // One second past the limit.
         p.created_at -= 601;
         return p;
       },
       false, "计划已超过 10 分钟，请重新生成。"},
      {"another data folder",
       [this] {
         auto p = pending("p");
         // The plan belongs to the folder it was made in, and its text must equal the current one.
         p.workspace = "/somewhere/else";
         return p;
       },
       false, "应用目录已变更，请重新生成计划。"},
      {"an instance still to choose",
       [this] {
         auto p = pending("p", {Action{.kind = "launch", .instance_id = "selected"}});
         // This flag is what refuses the plan; the check of the actions would come later.
         p.needs_instance = true;
         return p;
       },
       false, "请先选择要操作的实例"},
      {"failing the contract now", [this] { return pending("p", {Action{.kind = "launch", .instance_id = "gone"}}); },
       false, "找不到这个实例，请刷新列表。"},
      {"automatic and harmless", plain, true},
      {"automatic with the setting off", plain, true, "这项操作需要用户确认，不能自动执行", true,
       [this] { set_auto_safe(false); }},
      {"automatic, second follow-up",
       [this] {
         auto p = pending("p");
         // The action is harmless and the setting is on, so the continuation alone causes the
         // refusal.
         p.continuation = 2;
         return p;
       },
       true, "这项操作需要用户确认，不能自动执行", true},
      {"automatic, a launch", [this] { return pending("p", {Action{.kind = "launch", .instance_id = "a1"}}); },
       true, "这项操作需要用户确认，不能自动执行", true},
      {"offline", plain, false, "当前离线。只可启动或管理已有实例；连接网络后重试。", false,
       [this] { server_.answer_probe_sites(503); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    // An earlier case may have put the probe sites offline or switched the setting off, so both
    // are restored before each case.
    server_.answer_probe_sites(204);
    set_auto_safe(true);
    auto plan = c.make();
    // Each case its own id, so that an earlier run's events cannot answer for it.
    const std::string id = "p" + std::to_string(index++);
    plan.id = id;
    put(plan);
    if (c.arrange) c.arrange();
    auto answer = execute(id, c.automatic);
    // Only the refusals of the automatic check leave the plan behind; the later ones come after it
    // was taken out, as does a successful start.
    EXPECT_EQ(stored(id).has_value(), c.still_pending) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(answer) << c.what;
      EXPECT_EQ(answer.error(), c.error) << c.what;
      // No final report within 200 ms shows that the refusal started no job.
      EXPECT_FALSE(wait_for_job_end(id, 200ms)) << c.what;
      (**assistant_runtime()->plans.lock()).clear();
      // The table was emptied above because some refused plans are still in it.
      continue;
    }
    ASSERT_TRUE(answer) << c.what << ": " << answer.error();
    EXPECT_EQ(*answer, id) << c.what;
    auto end = wait_for_job_end(id);
    ASSERT_TRUE(end) << c.what;
    // The command's answer only says that the job started; the result of the action comes in this
    // report.
    EXPECT_TRUE((*end)["error"].is_null()) << c.what;
    EXPECT_EQ((*end)["label"], "已打开云存档页面") << c.what;
    // A plan runs once.
    auto again = execute(id);
    ASSERT_FALSE(again) << c.what;
    EXPECT_EQ(again.error(), "计划已执行、已取消或已过期，请重新提问。") << c.what;
  }
}

TEST_F(PlanCommands, SelectFillsInTheInstanceAndDiscardDrops) {
  add_instance(assistant_instance(dir_.path(), "b2", "创造服"));
  // Two actions wait for the choice and the third already names b2, which must survive the
  // selection.
  auto plan = pending("s", {Action{.kind = "launch", .instance_id = "selected"},
                            Action{.kind = "rename", .instance_id = "selected", .name = "新名字"},
                            Action{.kind = "open_folder", .instance_id = "b2"}});
  plan.needs_instance = true;
  put(plan);

  auto unknown = f.call("select_plan_instance", {{"id", "s"}, {"instanceId", "zz"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "找不到这个实例，请刷新列表。");
  // The instance is looked up before the table is touched, so an unknown one changes nothing.
  EXPECT_EQ(stored("s"), plan);

  auto chosen = f.call("select_plan_instance", {{"id", "s"}, {"instanceId", "a1"}});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ((*chosen)["needs_instance"], false);
  EXPECT_EQ((*chosen)["actions"][0]["instance_id"], "a1");
  EXPECT_EQ((*chosen)["actions"][1]["instance_id"], "a1");
  EXPECT_EQ((*chosen)["actions"][2]["instance_id"], "b2");
  // Choosing an instance does not renew the plan: its age still counts from the first creation.
  EXPECT_EQ((*chosen)["created_at"], plan.created_at);
  // The answer is the stored plan itself, serialised, so the page and the table agree.
  EXPECT_EQ(chosen->dump(), assistant::serialize_plan(*stored("s")));

  // Here the instance exists and the plan does not.
  auto missing = f.call("select_plan_instance", {{"id", "nope"}, {"instanceId", "a1"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "计划已过期，请重新生成");

  // A failing check keeps the change in the pending plan.
  auto bad = pending("bad", {Action{.kind = "rename", .instance_id = "selected", .name = "   "}});
  // The blank name is refused by the validation, which runs after the instance has been filled in.
  bad.needs_instance = true;
  put(bad);
  auto refused = f.call("select_plan_instance", {{"id", "bad"}, {"instanceId", "a1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "名称须为 1–60 个字符。");
  EXPECT_EQ(stored("bad")->actions[0].instance_id, "a1");
  EXPECT_FALSE(stored("bad")->needs_instance);

  auto old = pending("old", {Action{.kind = "launch", .instance_id = "selected"}});
  // Past the age limit by one second; the age is checked before any action is edited, so
  // "selected" must still be there at the end.
  old.created_at -= 601;
  put(old);
  auto too_old = f.call("select_plan_instance", {{"id", "old"}, {"instanceId", "a1"}});
  ASSERT_FALSE(too_old);
  EXPECT_EQ(too_old.error(), "计划已超过10分钟，请重新生成");
  EXPECT_EQ(stored("old")->actions[0].instance_id, "selected");

  // Dropping answers null whether or not the plan existed, as the second call shows.
  auto dropped = f.call("discard_plan", {{"id", "s"}});
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->is_null());
  EXPECT_FALSE(stored("s"));
  auto unknown_drop = f.call("discard_plan", {{"id", "never"}});
  ASSERT_TRUE(unknown_drop);
  EXPECT_TRUE(unknown_drop->is_null());

  // Kept for the end, because with the lock broken no later step could use the table.
  assistant_runtime()->plans.mark_broken();
  auto broken = f.call("discard_plan", {{"id", "s"}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "计划锁定失败");
}

}  // namespace
}  // namespace quendari::planner
