/*
 * Picks the default player name from the environment and tests names against a narrow ASCII form.
 * A variable that is not valid UTF-8 counts as unset, so it leads on to the next source; the name
 * test comes only after that choice.
 */
#include "state/settings_defaults.hpp"

#include <cstdlib>
#include <optional>

#include "core/utf8.hpp"

namespace quendari::state {

namespace {

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool is_plain_player_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string default_player_name() {
  auto found = unicode_env("USER");
  if (!found) found = unicode_env("USERNAME");
  if (found && is_plain_player_name(*found)) return *found;
  return "Player";
}

}  // namespace quendari::state
