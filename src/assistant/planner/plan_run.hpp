#pragma once
// What the executor of one plan carries from action to action.
#include <memory>
#include <optional>
#include <string>

#include "assistant/plan_records.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

inline constexpr const char* kPlanStopped = "已停止计划；之前完成的步骤已保留。";
inline constexpr const char* kLauncherOpenEvent = "launcher-open";

struct PlanRun {
  platform::AppHandle& app;
  std::shared_ptr<state::AppState> state;
  std::string job_id;  // the plan's id
  runtime::CancelFlag cancel;
  // The instance the last successful install of this run created.
  std::optional<std::string> installed_instance;
};

// Success text, or the failure's message.
using ActionOutcome = Result<std::string>;

// The operation lock, waited for while the plan's flag is not set.
Result<runtime::OperationLock::Holder> wait_for_operation_lock(PlanRun& run);

// One action with its instance reference resolved ("" when it names none).
ActionOutcome carry_out_action(PlanRun& run, const assistant::Action& action, const std::string& instance);

// The single-call actions, by kind.
ActionOutcome run_install_action(PlanRun& run, const assistant::Action& action);
ActionOutcome run_install_content_action(PlanRun& run, const assistant::Action& action, const std::string& instance);
ActionOutcome run_launch_action(PlanRun& run, const std::string& instance);
ActionOutcome run_rename_action(PlanRun& run, const assistant::Action& action, const std::string& instance);
ActionOutcome run_memory_action(PlanRun& run, const assistant::Action& action, const std::string& instance);
ActionOutcome run_archive_action(PlanRun& run, const std::string& instance);
ActionOutcome run_open_folder_action(PlanRun& run, const std::string& instance);
ActionOutcome run_open_cloud_action(PlanRun& run);
ActionOutcome run_open_multiplayer_action(PlanRun& run, const std::string& instance);
ActionOutcome run_diagnose_mods_action(PlanRun& run, const std::string& instance);
ActionOutcome run_scan_external_action(PlanRun& run, const assistant::Action& action);

// The actions with steps of their own.
ActionOutcome run_write_file_action(PlanRun& run, const assistant::Action& action);
ActionOutcome run_theme_action(PlanRun& run, const assistant::Action& action);
ActionOutcome run_backup_world_action(PlanRun& run, const assistant::Action& action, const std::string& instance);
ActionOutcome run_import_external_action(PlanRun& run, const assistant::Action& action);

}  // namespace quendari::planner
