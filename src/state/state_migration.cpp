/*
 * Moves a database read in an older format forward in memory and swaps stored service addresses
 * for the built-in ones. Each format step stamps its own number without looking at the one it
 * starts from, so the caller has to pick the steps and run them in ascending order.
 */
#include "state/state_migration.hpp"

#include <string_view>

#include "core/offline_uuid.hpp"
#include "core/build_config.hpp"
#include "state/settings_defaults.hpp"

namespace quendari::state {

namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence starting at `i`; answers its length and value, or
// length 0 for a byte that starts no valid sequence.
std::pair<std::size_t, char32_t> decode_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, b};
  std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  // Shifting 0x7F by the length leaves just the payload bits of the leading byte. For E3 80 80 the
  // length is 3, the mask 0x0F and the start value 3; two rounds of six bits then give U+3000.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  return {len, c};
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    auto [len, c] = decode_at(s, 0);
    if (len == 0 || !is_white_space(c)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back to the start of the last sequence.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [len, c] = decode_at(s, start);
    // The sequence has to end exactly at the end of the text, so stray continuation bytes stop the
    // trimming instead of being cut off.
    if (len == 0 || start + len != s.size() || !is_white_space(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

void migrate_to_format_2(Database& db) {
  // A 2048 the user typed looks the same as the old default and is reset as well.
  if (db.settings.memory_mb == 2048) db.settings.memory_mb = 0;
  for (auto& instance : db.instances)
    if (instance.memory_mb == 2048) instance.memory_mb = 0;
  db.format_version = 2;
}

void migrate_to_format_3(Database& db) {
  if (!db.settings.minimize_on_launch) db.settings.launcher_behavior = "unchanged";
  db.format_version = 3;
}

void migrate_to_format_4(Database& db, const std::string& new_id) {
  // A list that already has accounts is left as it is, and `new_id` then goes unused.
  if (db.accounts.empty()) {
    std::string name =
        is_plain_player_name(db.settings.player_name) ? db.settings.player_name : default_player_name();
    PlayerAccount offline;
    offline.id = new_id;
    offline.kind = "offline";
    offline.name = name;
    offline.uuid = offline_uuid(name);
    db.accounts.push_back(offline);
    db.active_account_id = offline.id;
    // The older single Microsoft account is carried over and becomes active;
    // the older record itself stays as it is.
    if (db.account) {
      PlayerAccount legacy;
      legacy.id = "legacy-microsoft";
      legacy.kind = "microsoft";
      legacy.name = db.account->name;
      legacy.uuid = db.account->uuid;
      legacy.server_name = "Microsoft";
      db.accounts.push_back(legacy);
      db.active_account_id = legacy.id;
    }
  }
  db.format_version = 4;
}

bool replace_former_ai_address(Settings& settings) {
  std::string_view url = trim_white_space(settings.provider_url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  while (url.ends_with("/v1")) url.remove_suffix(3);
  const std::string former_host = build::former_ai_host;
  if (url != "https://" + former_host && url != former_host) return false;
  // `url` is a view into this very string, so it must not be read after the assignment.
  settings.provider_url = build::builtin_ai_base_url;
  return true;
}

void force_builtin_service_addresses(Settings& settings) {
  settings.backup_url = build::backup_url;
  settings.relay_url = build::relay_url;
}

}  // namespace quendari::state
