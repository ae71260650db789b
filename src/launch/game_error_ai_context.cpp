/*
 * Joins two moments in one JSON object: the failure as it was recorded, and the instance and its
 * mods as they are at the time of the call. What cannot be found becomes null or an empty array,
 * so a missing instance or a failed scan does not stop the analysis.
 */
#include "launch/game_error_ai_context.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/held_secrets.hpp"
#include "assistant/ai_chat/memory_document.hpp"
#include "content/local_mod_value.hpp"
#include "content/mod_scan.hpp"
#include "launch/game_failure_report.hpp"
#include "state/state_file.hpp"

namespace quendari::launch {

nlohmann::json failure_analysis_context(state::AppState& state, const GameErrorRecord& record,
                                        const std::vector<std::string>& secrets) {
  // The inventory is read first: it is the slow part, and the capture time
  // below must not be older than it.
  auto mods = content::scan_local_mods(state, record.instance_id);

  nlohmann::json context = nlohmann::json::object();
  if (auto instance = state::instance_by_id(state, record.instance_id)) {
    context["instance"] = {{"id", instance->id},
                           {"name", instance->name},
                           {"version", instance->version},
                           {"loader", instance->loader},
                           {"memory_mb", instance->memory_mb}};
  } else {
    context["instance"] = nullptr;
  }
  // An absent exit code is sent as null, so it cannot be mistaken for an exit with code 0.
  context["exit_code"] = record.code ? nlohmann::json(*record.code) : nlohmann::json(nullptr);
  context["started_at"] = record.started_at;

  nlohmann::json logs = nlohmann::json::array();
  for (const auto& log : record.logs)
    logs.push_back({{"file", log.file}, {"text", ai_chat::redact_secrets(log.text, secrets)}, {"modified", log.modified}});
  context["logs"] = std::move(logs);

  nlohmann::json findings = nlohmann::json::array();
  // Only "basic" findings are sent. After a verdict has been applied the kind is "ai", and the
  // array stays empty, so the model does not get its own earlier causes back as local evidence.
  if (record.analysis_kind == "basic") {
    for (const auto& finding : record.findings)
      findings.push_back({{"title", ai_chat::redact_secrets(finding.title, secrets)},
                          {"detail", ai_chat::redact_secrets(finding.detail, secrets)},
                          {"evidence", ai_chat::redact_secrets(finding.evidence, secrets)}});
  }
  context["local_findings"] = std::move(findings);
  context["inventory_captured_at"] = unix_millis_now(*state.clock);
  context["inventory_note"] = kInventoryNote;
  context["installed_mods"] = mods ? content::local_mod_values(*mods, kAiContextMaxMods) : nlohmann::json::array();
  context["memory"] = ai_chat::memory_document();
  return context;
}

}  // namespace quendari::launch
