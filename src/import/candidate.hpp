#pragma once
// A game version found in another launcher's folder, with its value form (the
// scan's answer) and its read-back forms (the scan's `items` read again by the
// modpack install and the assistant).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::import {

inline constexpr const char* kCandidateUnreadable = "来源实例信息无效";

struct Candidate {
  std::string key;  // SHA-256 of root, NUL, name, NUL, game folder
  std::string name;
  std::string version;
  std::string loader;
  std::string root;      // display form of the canonical game root
  std::string game_dir;  // the root, or the version folder of an isolated version
  bool reference_allowed = false;
  bool ready = false;
  bool already_added = false;
  std::optional<std::string> reason;
  bool operator==(const Candidate&) const = default;
};

// An object with the ten keys in field order; `reason` null when absent.
nlohmann::ordered_json candidate_to_value(const Candidate& candidate);
nlohmann::ordered_json candidates_to_value(const std::vector<Candidate>& candidates);

// One element: an object with the ten keys (`reason` may be missing or null,
// other keys are ignored) or an array of the ten values in field order.
Result<Candidate> candidate_from_value(const nlohmann::json& value);
// A list of such elements.
Result<std::vector<Candidate>> candidates_from_value(const nlohmann::json& items);
// The same read from JSON text, where an object that names a key twice is
// refused as well.
Result<std::vector<Candidate>> read_candidates(std::string_view items_text);

}  // namespace quendari::import
