#include "state/settings_defaults.hpp"

#include <cstdlib>
#include <optional>

#include "core/build_config.hpp"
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

Settings default_settings() {
  Settings s;
  s.provider_url = build::builtin_ai_base_url;
  s.model = "gpt-5.6-sol";
  s.java_path = "";
  s.memory_mb = 0;
  s.player_name = default_player_name();
  s.microsoft_client_id = "";
  s.minimize_on_launch = true;
  s.launcher_behavior = "minimize";
  s.automation_dir = "";
  s.api_interface = "";
  s.backup_url = build::backup_url;
  s.relay_url = build::relay_url;
  s.download_threads = 16;
  s.auto_language = true;
  s.notifications = true;
  s.auto_safe_ai = true;
  s.language = "auto";
  return s;
}

}  // namespace quendari::state
