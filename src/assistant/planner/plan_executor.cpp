/*
 * Performs a plan's actions in order as one job and keeps a masked receipt of each for the AI.
 * Results pass from one action to the next through the shared run record, which is how "new" finds
 * the instance installed before it. After the loop the receipts may go to a follow-up; the final
 * report and the removal of the cancel flag come last, after a failure too.
 */
#include "assistant/planner/plan_executor.hpp"

#include <fmt/format.h>

#include "assistant/ai_chat/held_secrets.hpp"
#include "assistant/planner/plan_followup.hpp"
#include "assistant/planner/plan_run.hpp"
#include "assistant/planner/plan_validation.hpp"
#include "core/utf8.hpp"
#include "state/jobs.hpp"

namespace quendari::planner {
namespace {

// These two outputs are material for the AI, so the player gets a fixed line while the receipt
// keeps the output.
std::string summary_line(const assistant::Action& action, const std::string& output) {
  if (action.kind == "diagnose_mods") return "已读取实例模组与日志，正在分析原因。";
  if (action.kind == "scan_external") return "来源实例扫描完成，AI 正在分析导入方式。";
  return output;
}

// An action without an instance yields an empty string.
std::string resolve_instance(const PlanRun& run, const assistant::Action& action) {
  if (!action.instance_id) return {};
  // Validation lets "new" through only after an install of this plan.
  if (*action.instance_id == "new") return run.installed_instance.value_or("");
  return *action.instance_id;
}

}  // namespace

std::vector<Receipt> run_plan(platform::AppHandle& app, std::shared_ptr<state::AppState> state, const assistant::AssistantPlan& plan,
              runtime::CancelFlag cancel) {
  PlanRun run{app, state, plan.id, cancel, std::nullopt};
  const auto total = plan.actions.size();
  std::optional<std::string> stop_error;
  std::vector<std::string> summary;
  std::vector<Receipt> receipts;
  const auto secrets = ai_chat::held_secrets(*state);

  for (std::size_t i = 0; i < total; ++i) {
    const auto& action = plan.actions[i];
    // A cancel that arrives during an action is noticed here, before the next one. After the last
    // action there is no such check, so the loop adds no stop error.
    if (runtime::is_cancelled(cancel)) {
      stop_error = kPlanStopped;
      break;
    }
    // The installer and the import start their own steps under these labels.
    if (action.kind != "install" && action.kind != "import_external")
      state::start_job_step(app, plan.id, plan_step_labels(action.kind).front());
    // The text counts from one and the progress from zero: the second of three actions reads 2 / 3
    // with one done.
    state::emit_job_progress(app, plan.id, fmt::format("正在执行第 {} / {} 步", i + 1, total), i, total, false,
                             std::nullopt);
    const auto instance = resolve_instance(run, action);
    auto outcome = carry_out_action(run, action, instance);
    const std::string output = outcome ? *outcome : outcome.error();
    // Recorded before the failure check, so the failing action has a receipt too.
    receipts.push_back({action.kind, instance, outcome.has_value(), ai_chat::redact_secrets(output, secrets)});
    state::finish_job_steps(*state, plan.id, !outcome);
    if (!outcome) {
      stop_error = output;
      break;
    }
    summary.push_back(summary_line(action, output));
  }

  // A cancelled run, or one that gathered nothing for the AI, ends here.
  if (!runtime::is_cancelled(cancel) && needs_followup(receipts)) run_followup(run, plan, receipts, stop_error);

  // Failed actions add no line, so a failure at the first one leaves the default text and the
  // reason travels in stop_error.
  std::string label = summary.empty() ? "计划执行结束" : summary.front();
  for (std::size_t i = 1; i < summary.size(); ++i) label += "\n" + summary[i];
  // Made valid UTF-8 before it is cut to length.
  label = utf8_lossy(label);
  // Reports total of total even after an early stop; stop_error tells the two apart.
  state::emit_job_progress(app, plan.id, utf8_prefix(label, kMaxFinalLabelChars), total, total, true, stop_error);
  state::remove_cancel_flag(*state, plan.id);
  return receipts;
}

}  // namespace quendari::planner
