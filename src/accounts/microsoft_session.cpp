/*
 * Turns the session into the text kept in the credential store and reads it back as unchecked
 * JSON, leaving member checks to callers.
 */
#include "accounts/microsoft_session.hpp"

#include <nlohmann/json.hpp>

#include "state/credentials.hpp"

namespace quendari::accounts {

std::string session_text(const MicrosoftSession& session) {
  const nlohmann::json value = {
      {"access_token", session.access_token},
      {"expires_at", session.expires_at},
      {"refresh_token", session.refresh_token},
  };
  return value.dump();
}

std::optional<nlohmann::json> stored_session_value() {
  auto text = state::require_credential(state::microsoft_session_entry);
  if (!text) return std::nullopt;
  // With exceptions off, broken text yields a discarded value instead of throwing.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace quendari::accounts
