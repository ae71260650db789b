/*
 * Runs, drops or completes plans kept by id in a table shared through the assistant runtime.
 * Executing takes the plan out of the table, checks its age, data folder, instance, contract and
 * the connection, and then starts the job in the background and answers its id. Selecting an
 * instance edits the plan where it lies, and the plan still has to be executed afterwards.
 */
#include "assistant/planner/plan_commands.hpp"

#include <nlohmann/json.hpp>

#include "assistant/assistant_runtime.hpp"
#include "assistant/planner/plan_executor.hpp"
#include "assistant/planner/plan_validation.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::planner {
namespace {

using assistant::AssistantPlan;

constexpr const char* kNeedsConfirmation = "这项操作需要用户确认，不能自动执行";
constexpr const char* kSettingsLockFailed = "设置锁定失败";

// The comparison is strict: with a limit of 600, a plan 600 seconds old still passes and one of
// 601 does not.
bool too_old(const state::AppState& state, const AssistantPlan& plan) {
  return assistant::plan_age_secs(plan, unix_secs_from(state.clock->now())) > kMaxPlanAgeSecs;
}

// A missing runtime gives the same text as a plans lock that fails, so callers pass on one error
// for both.
Result<std::shared_ptr<assistant::AssistantRuntime>> assistant_of(state::AppContext& ctx) {
  auto tables = ctx.app.state<assistant::AssistantRuntime>();
  if (!tables) return fail(assistant::kPlansLockFailed);
  return tables;
}

// Only harmless plans of the first two generations run unconfirmed, and only
// while the player allows it.
Status may_run_unconfirmed(state::AppState& state, assistant::AssistantRuntime& tables, const std::string& id) {
  // A copy is examined, so the plans lock is free again before the configuration lock is taken
  // below, and the plan itself stays pending.
  AssistantPlan plan;
  {
    auto plans = tables.plans.lock();
    if (!plans) return fail(assistant::kPlansLockFailed);
    auto it = (*plans)->find(id);
    if (it == (*plans)->end()) return fail("计划已过期");
    plan = it->second;
  }
  // Continuations 0 and 1 pass; 2 needs the player.
  if (plan.needs_instance || plan.continuation > 1 || !plan_is_auto_executable(plan.actions))
    return fail(kNeedsConfirmation);
  auto config = state.config.lock();
  if (!config) return fail(kSettingsLockFailed);
  if (!(**config).settings.auto_safe_ai) return fail(kNeedsConfirmation);
  return ok();
}

// Having no client counts as being offline, just like a failed probe.
bool online(state::AppState& state) {
  auto client = state::app_http_client(state);
  return client && net::probe_online(*client, state.timeouts.online_probe);
}

}  // namespace

Result<nlohmann::ordered_json> execute_plan_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(kLauncherNotReady);
  auto& state = *ctx.state;
  const auto id = args.at("id").get<std::string>();
  auto tables = assistant_of(ctx);
  if (!tables) return fail(tables.error());
  // Comes before the plan is taken out, so that after a refusal the player can still confirm it.
  if (args.at("automatic").get<bool>()) Q_TRY(may_run_unconfirmed(state, **tables, id));

  AssistantPlan plan;
  {
    // Finding and erasing share one lock, so of two calls with the same id only one gets the plan.
    auto plans = (*tables)->plans.lock();
    if (!plans) return fail(assistant::kPlansLockFailed);
    auto it = (*plans)->find(id);
    if (it == (*plans)->end()) return fail("计划已执行、已取消或已过期，请重新提问。");
    // From here on the plan is gone, whatever follows.
    plan = std::move(it->second);
    (*plans)->erase(it);
  }
  if (too_old(state, plan)) return fail("计划已超过 10 分钟，请重新生成。");
  if (plan.workspace != state::display_path(state.data_dir)) return fail("应用目录已变更，请重新生成计划。");
  if (plan.needs_instance) return fail("请先选择要操作的实例");
  // Checked against the present state, which may have changed since the plan was made: an instance
  // may be gone by now.
  Q_TRY(validate_plan(state, plan.actions));
  if (!online(state)) return fail(net::OFFLINE_MESSAGE);

  // The flag and the job have to exist before the run is spawned, because the run reports its
  // steps to that job and a cancel needs the flag.
  auto cancel = state::add_cancel_flag(state, plan.id);
  if (!cancel) return fail(cancel.error());
  state::register_job(state, plan.id, plan_job_steps(plan.actions));
  // The plan is copied and the state shared, so both outlast this call; the application is held by
  // address and must outlive the run.
  runtime::spawn([app = &ctx.app, shared = ctx.state, plan, flag = *cancel] { run_plan(*app, shared, plan, flag); });
  return nlohmann::ordered_json(plan.id);
}

Result<nlohmann::ordered_json> discard_plan_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto tables = assistant_of(ctx);
  if (!tables) return fail(tables.error());
  auto plans = (*tables)->plans.lock();
  if (!plans) return fail(assistant::kPlansLockFailed);
  (*plans)->erase(args.at("id").get<std::string>());
  // Erasing an id that is not in the table does nothing, so dropping an unknown plan succeeds as
  // well.
  return nullptr;
}

Result<nlohmann::ordered_json> select_plan_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(kLauncherNotReady);
  auto& state = *ctx.state;
  const auto id = args.at("id").get<std::string>();
  const auto instance_id = args.at("instanceId").get<std::string>();
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(instance.error());
  auto tables = assistant_of(ctx);
  if (!tables) return fail(tables.error());

  auto plans = (*tables)->plans.lock();
  if (!plans) return fail(assistant::kPlansLockFailed);
  auto it = (*plans)->find(id);
  if (it == (*plans)->end()) return fail("计划已过期，请重新生成");
  auto& plan = it->second;
  if (too_old(state, plan)) return fail("计划已超过10分钟，请重新生成");
  // Only the "selected" places are filled; an action that already names an instance keeps it.
  for (auto& action : plan.actions)
    if (action.instance_id && *action.instance_id == "selected") action.instance_id = instance_id;
  // Cleared before the check below, so a plan refused there stays in the table with its instance
  // filled in.
  plan.needs_instance = false;
  // The plans lock is held across the check: plans lock, then configuration lock.
  Q_TRY(validate_plan(state, plan.actions));
  return assistant::plan_to_value(plan);
}

}  // namespace quendari::planner
