#include "install/library_rules.hpp"

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "core/json_members.hpp"

namespace quendari::install {

namespace {

using nlohmann::json;

// Patterns come from downloaded records, so they run on RE2 (linear time) as
// an unanchored search. A pattern RE2 refuses fails its condition.
bool pattern_finds(const std::string& pattern, const std::string& text) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 compiled(pattern, options);
  return compiled.ok() && RE2::PartialMatch(text, compiled);
}

bool os_matches(const json& os, const RulePlatform& machine) {
  bool matches = true;
  // Every condition is evaluated, also after one has failed, as the records' authors expect.
  if (const auto* name = json_text_member(os, "name")) matches = (*name == machine.os_name) && matches;
  if (const auto* arch = json_text_member(os, "arch")) matches = pattern_finds(*arch, machine.arch) && matches;
  if (const auto* version = json_text_member(os, "version")) {
    const std::string os_version = machine.os_version ? machine.os_version() : std::string();
    matches = pattern_finds(*version, os_version) && matches;
  }
  return matches;
}

// Features the launcher would ask for (demo user, custom resolution…) are
// never on, so only a rule that wants all of them off matches.
bool features_match(const json& features) {
  for (const auto& [name, value] : features.items()) {
    if (!value.is_boolean() || value.get<bool>()) return false;
  }
  return true;
}

bool rule_matches(const json& rule, const RulePlatform& machine) {
  if (!rule.is_object()) return true;
  bool matches = true;
  if (const auto os = rule.find("os"); os != rule.end() && os->is_object()) matches = os_matches(*os, machine);
  if (const auto features = rule.find("features"); features != rule.end() && features->is_object()) {
    matches = features_match(*features) && matches;
  }
  return matches;
}

bool rule_allows(const json& rule) {
  if (!rule.is_object()) return false;
  const auto* action = json_text_member(rule, "action");
  return action && *action == "allow";
}

}  // namespace

bool library_rules_allow(const json& entry, const RulePlatform& machine) {
  if (!entry.is_object()) return true;
  const auto rules = entry.find("rules");
  if (rules == entry.end() || !rules->is_array()) return true;
  bool allowed = false;
  for (const auto& rule : *rules) {
    if (rule_matches(rule, machine)) allowed = rule_allows(rule);
  }
  return allowed;
}

}  // namespace quendari::install
