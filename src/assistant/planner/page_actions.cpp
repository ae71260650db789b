// The actions that only open a page of the interface.
#include "assistant/planner/plan_run.hpp"

#include <nlohmann/json.hpp>

namespace quendari::planner {
namespace {

// Folds a refused emit and an exception out of it into false, so a page that does not open becomes
// an ordinary failed action and does not unwind the whole run.
bool emit_open(PlanRun& run, const nlohmann::ordered_json& payload) {
  try {
    return run.app.emit(kLauncherOpenEvent, payload).has_value();
  } catch (...) {
    return false;
  }
}

}  // namespace

ActionOutcome run_open_cloud_action(PlanRun& run) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["page"] = "cloud";
  if (!emit_open(run, payload)) return fail("无法打开云存档页面");
  return std::string("已打开云存档页面");
}

// An action without an instance arrives here with an empty string, and the payload then carries ""
// under its key instead of leaving it out.
ActionOutcome run_open_multiplayer_action(PlanRun& run, const std::string& instance) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["instance"] = instance;
  payload["page"] = "multiplayer";
  if (!emit_open(run, payload)) return fail("无法打开联机向导");
  return std::string("已打开联机设置向导，请按步骤完成配置");
}

}  // namespace quendari::planner
