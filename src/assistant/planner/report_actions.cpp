// The read-only actions whose answer goes back to the AI.
#include "assistant/planner/plan_run.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "content/mod_diagnostics.hpp"
#include "import/external_scan.hpp"

namespace quendari::planner {

// A failed report passes its error on as the action's outcome; otherwise the report becomes
// compact JSON text.
ActionOutcome run_diagnose_mods_action(PlanRun& run, const std::string& instance) {
  auto report = content::instance_mod_diagnostics(*run.state, instance);
  if (!report) return fail(report.error());
  return ai_chat::compact_json_text(*report);
}

ActionOutcome run_scan_external_action(PlanRun& run, const assistant::Action& a) {
  auto scan = import::scan_external_sources(run.app, *run.state, a.path);
  if (!scan) return fail(scan.error());
  // An indent of -1 gives compact text. The replace handler substitutes invalid UTF-8, which the
  // default strict handler would answer with an exception.
  return scan->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quendari::planner
