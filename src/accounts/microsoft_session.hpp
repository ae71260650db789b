#pragma once
// The Microsoft session kept in the credential entry "microsoft-session".
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quendari::accounts {

struct MicrosoftSession {
  std::string access_token;   // game-services token
  std::uint64_t expires_at = 0;
  std::string refresh_token;  // Microsoft refresh token
};

// Compact JSON, keys in byte order.
std::string session_text(const MicrosoftSession& session);

// The stored session parsed as JSON, or nothing when the entry is missing, the
// store cannot be read or the text is not JSON.
std::optional<nlohmann::json> stored_session_value();

}  // namespace quendari::accounts
