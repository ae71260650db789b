/*
 * Converts candidates to JSON and back. Writing yields objects; reading accepts an object or a
 * positional array for each candidate, and both forms meet in read_field. Text goes through
 * read_candidates, which catches repeated keys during parsing and then hands the parsed list to
 * candidates_from_value. Failures on the reading side give the same kCandidateUnreadable.
 */
#include "import/candidate.hpp"

#include <array>
#include <set>

#include <nlohmann/json.hpp>

namespace quendari::import {
namespace {

// The order is part of the array form and must match read_field: 0 to 5 are strings, 6 to 8
// booleans, 9 the reason. Moving a key without its counterpart there would put values in the wrong
// fields.
constexpr std::array<const char*, 10> kKeys = {"key",               "name",  "version",       "loader", "root",
                                               "game_dir",          "reference_allowed", "ready", "already_added",
                                               "reason"};
constexpr std::size_t kReason = 9;

// The value of field i, from either form; nothing when it has the wrong type.
bool read_field(Candidate& c, std::size_t i, const nlohmann::json& v) {
  std::string* texts[] = {&c.key, &c.name, &c.version, &c.loader, &c.root, &c.game_dir};
  bool* flags[] = {&c.reference_allowed, &c.ready, &c.already_added};
  if (i < 6) {
    if (!v.is_string()) return false;
    *texts[i] = v.get<std::string>();
    return true;
  }
  // Index 8, "already_added", becomes flags[2].
  if (i < kReason) {
    if (!v.is_boolean()) return false;
    *flags[i - 6] = v.get<bool>();
    return true;
  }
  // null is a valid reason and leaves the optional empty.
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  c.reason = v.get<std::string>();
  return true;
}

}  // namespace

nlohmann::ordered_json candidate_to_value(const Candidate& c) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["key"] = c.key;
  value["name"] = c.name;
  value["version"] = c.version;
  value["loader"] = c.loader;
  value["root"] = c.root;
  value["game_dir"] = c.game_dir;
  value["reference_allowed"] = c.reference_allowed;
  value["ready"] = c.ready;
  value["already_added"] = c.already_added;
  // The key is written even without a reason, as null.
  value["reason"] = c.reason ? nlohmann::ordered_json(*c.reason) : nlohmann::ordered_json(nullptr);
  return value;
}

nlohmann::ordered_json candidates_to_value(const std::vector<Candidate>& candidates) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : candidates) list.push_back(candidate_to_value(c));
  return list;
}

// The array form needs exactly ten elements, so a missing reason must be given as null there. An
// object may leave "reason" out, must have the other nine keys, and may carry unknown ones, which
// are ignored.
Result<Candidate> candidate_from_value(const nlohmann::json& value) {
  Candidate c;
  if (value.is_array()) {
    if (value.size() != kKeys.size()) return fail(kCandidateUnreadable);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (!read_field(c, i, value[i])) return fail(kCandidateUnreadable);
    }
    return c;
  }
  if (!value.is_object()) return fail(kCandidateUnreadable);
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = value.find(kKeys[i]);
    if (it == value.end()) {
      if (i == kReason) continue;
      return fail(kCandidateUnreadable);
    }
    if (!read_field(c, i, *it)) return fail(kCandidateUnreadable);
  }
  return c;
}

// One unreadable item fails the whole list; no partial result is returned.
Result<std::vector<Candidate>> candidates_from_value(const nlohmann::json& items) {
  if (!items.is_array()) return fail(kCandidateUnreadable);
  std::vector<Candidate> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    auto c = candidate_from_value(item);
    if (!c) return fail(std::move(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

Result<std::vector<Candidate>> read_candidates(std::string_view items_text) {
  // A parsed object keeps one value per key, so a repeated key is caught while
  // the text is read.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == Event::key && !open_objects.empty()) {
      if (!open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
    }
    // Returning true keeps the parsed value; the verdict waits in repeated until parsing is over.
    return true;
  };
  auto items = nlohmann::json::parse(items_text, watch, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows up as a discarded value.
  if (repeated || items.is_discarded()) return fail(kCandidateUnreadable);
  return candidates_from_value(items);
}

}  // namespace quendari::import
