#pragma once
// Player profiles as external authentication servers answer them.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::accounts {

struct AuthProfile {
  std::string id;    // 32 lower-case hexadecimal digits
  std::string name;  // a valid player name
};

// The profile's `id` as 32 lower-case hexadecimal digits.
Result<std::string> profile_uuid(const nlohmann::json& profile);

// Every profile checked and normalised, in order; the first failure ends it.
Result<std::vector<AuthProfile>> profile_name(const std::vector<nlohmann::json>& profiles);

}  // namespace quendari::accounts
