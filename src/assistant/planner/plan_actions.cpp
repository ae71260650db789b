/*
 * Routes one action of a plan to the function that performs it, chosen by the text of its kind,
 * and passes that function's message or error back unchanged. It also offers those functions a
 * wait for the operation lock that a stop can end.
 */
#include "assistant/planner/plan_run.hpp"

#include <fmt/format.h>

namespace quendari::planner {

// The run's cancel flag goes into the wait and is polled at the configured interval. A lock that
// is not obtained is reported as a stopped plan.
Result<runtime::OperationLock::Holder> wait_for_operation_lock(PlanRun& run) {
  auto held = run.state->operation_lock.lock(run.cancel, run.state->timeouts.cancel_poll);
  if (!held) return fail(kPlanStopped);
  return std::move(*held);
}

// The id comes in separately because a.instance_id may still read "new", which the caller has
// already resolved.
ActionOutcome carry_out_action(PlanRun& run, const assistant::Action& a, const std::string& instance) {
  const std::string_view kind = a.kind;
  if (kind == "install") return run_install_action(run, a);
  if (kind == "install_content") return run_install_content_action(run, a, instance);
  if (kind == "launch") return run_launch_action(run, instance);
  if (kind == "rename") return run_rename_action(run, a, instance);
  if (kind == "memory") return run_memory_action(run, a, instance);
  if (kind == "archive") return run_archive_action(run, instance);
  if (kind == "open_folder") return run_open_folder_action(run, instance);
  if (kind == "open_cloud") return run_open_cloud_action(run);
  if (kind == "open_multiplayer") return run_open_multiplayer_action(run, instance);
  if (kind == "diagnose_mods") return run_diagnose_mods_action(run, instance);
  if (kind == "scan_external") return run_scan_external_action(run, a);
  if (kind == "write_file") return run_write_file_action(run, a);
  if (kind == "theme") return run_theme_action(run, a);
  if (kind == "backup_world") return run_backup_world_action(run, a, instance);
  if (kind == "import_external") return run_import_external_action(run, a);
  // Validation lets no other kind through.
  return fail(fmt::format("AI 请求了不支持的动作：{}。未执行任何操作。", a.kind));
}

}  // namespace quendari::planner
