/*
 * Builds the JSON object of a failure record, assembling the nested arrays first and moving them
 * into the result. ordered_json keeps insertion order, so the order of the assignments below is
 * the key order of the output, and swapping two of them changes the serialised text.
 */
#include "launch/game_error_json.hpp"

#include <nlohmann/json.hpp>

namespace quendari::launch {

nlohmann::ordered_json game_error_to_json(const GameErrorRecord& r) {
  using J = nlohmann::ordered_json;
  J findings = J::array();
  for (const auto& f : r.findings) {
    J item = J::object();
    item["title"] = f.title;
    item["detail"] = f.detail;
    item["evidence"] = f.evidence;
    findings.push_back(std::move(item));
  }
  J logs = J::array();
  for (const auto& l : r.logs) {
    J item = J::object();
    item["file"] = l.file;
    item["text"] = l.text;
    item["modified"] = l.modified;
    logs.push_back(std::move(item));
  }
  J out = J::object();
  out["token"] = r.token;
  out["instance_id"] = r.instance_id;
  out["instance_name"] = r.instance_name;
  // Both branches must have type J for the conditional to compile. An empty code is written as
  // null instead of leaving the key out; -1 stays the number -1.
  out["code"] = r.code ? J(*r.code) : J(nullptr);
  out["started_at"] = r.started_at;
  out["created_at"] = r.created_at;
  out["title"] = r.title;
  out["summary"] = r.summary;
  out["findings"] = std::move(findings);
  out["suggestions"] = r.suggestions;
  out["logs"] = std::move(logs);
  out["analysis_kind"] = r.analysis_kind;
  return out;
}

}  // namespace quendari::launch
