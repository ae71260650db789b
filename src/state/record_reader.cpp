#include "state/record_reader.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "state/settings_defaults.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::state {

namespace {

template <std::size_t N>
using Keys = std::array<std::string_view, N>;

// Reads one object of a record: `on_field(i)` reads the value of keys[i].
// Keys not in `required` may be left out.
template <std::size_t N, class OnField>
void read_record(StrictJsonReader& r, std::string_view record, const Keys<N>& keys,
                 std::bitset<N> required, OnField&& on_field) {
  r.begin_object(record);
  std::bitset<N> seen;
  while (auto key = r.next_key()) {
    auto it = std::find(keys.begin(), keys.end(), *key);
    if (it == keys.end()) {
      r.read_colon();
      r.skip_value();
      continue;
    }
    auto index = static_cast<std::size_t>(it - keys.begin());
    if (seen[index]) r.fail_after_space(fmt::format("duplicate field `{}`", keys[index]));
    seen.set(index);
    r.read_colon();
    on_field(index);
  }
  r.end_object();
  for (std::size_t i = 0; i < N; ++i)
    if (required[i] && !seen[i]) r.fail_here(fmt::format("missing field `{}`", keys[i]));
}

template <class T, class ReadOne>
std::vector<T> read_list(StrictJsonReader& r, ReadOne&& read_one) {
  std::vector<T> items;
  r.begin_list("a sequence");
  while (r.next_element()) items.push_back(read_one(r));
  r.end_list();
  return items;
}

std::uint32_t read_u32(StrictJsonReader& r) {
  return static_cast<std::uint32_t>(r.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32"));
}

std::uint64_t read_u64(StrictJsonReader& r) {
  return r.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::uint8_t read_u8(StrictJsonReader& r) {
  return static_cast<std::uint8_t>(r.read_unsigned(std::numeric_limits<std::uint8_t>::max(), "u8"));
}

Settings read_settings(StrictJsonReader& r) {
  static constexpr Keys<17> keys{"provider_url",   "model",          "java_path",        "memory_mb",
                                 "player_name",    "microsoft_client_id", "minimize_on_launch",
                                 "launcher_behavior", "automation_dir", "api_interface", "backup_url",
                                 "relay_url",      "download_threads", "auto_language", "notifications",
                                 "auto_safe_ai",   "language"};
  // One set of defaults for the whole record.
  Settings s = default_settings();
  read_record(r, "struct Settings", keys, std::bitset<17>(), [&](std::size_t i) {
    switch (i) {
      case 0: s.provider_url = r.read_string(); break;
      case 1: s.model = r.read_string(); break;
      case 2: s.java_path = r.read_string(); break;
      case 3: s.memory_mb = read_u32(r); break;
      case 4: s.player_name = r.read_string(); break;
      case 5: s.microsoft_client_id = r.read_string(); break;
      case 6: s.minimize_on_launch = r.read_bool(); break;
      case 7: s.launcher_behavior = r.read_string(); break;
      case 8: s.automation_dir = r.read_string(); break;
      case 9: s.api_interface = r.read_string(); break;
      case 10: s.backup_url = r.read_string(); break;
      case 11: s.relay_url = r.read_string(); break;
      case 12: s.download_threads = read_u8(r); break;
      case 13: s.auto_language = r.read_bool(); break;
      case 14: s.notifications = r.read_bool(); break;
      case 15: s.auto_safe_ai = r.read_bool(); break;
      case 16: s.language = r.read_string(); break;
    }
  });
  return s;
}

Instance read_instance_record(StrictJsonReader& r) {
  static constexpr Keys<10> keys{"id",        "name",        "version",    "loader",     "game_dir",
                                 "managed",   "memory_mb",   "last_played", "created_at", "auto_tolvaren_game"};
  Instance inst;
  read_record(r, "struct Instance", keys, std::bitset<10>("0101111111"), [&](std::size_t i) {
    switch (i) {
      case 0: inst.id = r.read_string(); break;
      case 1: inst.name = r.read_string(); break;
      case 2: inst.version = r.read_string(); break;
      case 3: inst.loader = r.read_string(); break;
      case 4: inst.game_dir = r.read_string(); break;
      case 5: inst.managed = r.read_bool(); break;
      case 6: inst.memory_mb = read_u32(r); break;
      case 7:
        if (r.read_null()) inst.last_played.reset();
        else inst.last_played = read_u64(r);
        break;
      case 8: inst.created_at = read_u64(r); break;
      case 9: inst.auto_tolvaren_game = r.read_bool(); break;
    }
  });
  return inst;
}

PlayerAccount read_player_account(StrictJsonReader& r) {
  static constexpr Keys<7> keys{"id", "kind", "name", "uuid", "server_url", "server_name", "login_name"};
  PlayerAccount a;
  read_record(r, "struct PlayerAccount", keys, std::bitset<7>("0001111"), [&](std::size_t i) {
    switch (i) {
      case 0: a.id = r.read_string(); break;
      case 1: a.kind = r.read_string(); break;
      case 2: a.name = r.read_string(); break;
      case 3: a.uuid = r.read_string(); break;
      case 4: a.server_url = r.read_string(); break;
      case 5: a.server_name = r.read_string(); break;
      case 6: a.login_name = r.read_string(); break;
    }
  });
  return a;
}

Account read_account(StrictJsonReader& r) {
  static constexpr Keys<3> keys{"name", "uuid", "expires_at"};
  Account a;
  read_record(r, "struct Account", keys, std::bitset<3>("111"), [&](std::size_t i) {
    switch (i) {
      case 0: a.name = r.read_string(); break;
      case 1: a.uuid = r.read_string(); break;
      case 2: a.expires_at = read_u64(r); break;
    }
  });
  return a;
}

Database read_database_record(StrictJsonReader& r) {
  static constexpr Keys<6> keys{"settings", "instances", "account", "accounts", "active_account_id", "format_version"};
  Database db;
  read_record(r, "struct Database", keys, std::bitset<6>("000011"), [&](std::size_t i) {
    switch (i) {
      case 0: db.settings = read_settings(r); break;
      case 1: db.instances = read_list<Instance>(r, read_instance_record); break;
      case 2:
        if (r.read_null()) db.account.reset();
        else db.account = read_account(r);
        break;
      case 3: db.accounts = read_list<PlayerAccount>(r, read_player_account); break;
      case 4:
        if (r.read_null()) db.active_account_id.reset();
        else db.active_account_id = r.read_string();
        break;
      case 5: db.format_version = read_u32(r); break;
    }
  });
  return db;
}

template <class ReadTop>
auto read_whole(std::string_view text, ReadTop&& read_top) -> Result<decltype(read_top(std::declval<StrictJsonReader&>()))> {
  StrictJsonReader r(text);
  try {
    auto value = read_top(r);
    r.finish();
    return value;
  } catch (const JsonReadError& e) {
    return fail(e.message);
  }
}

}  // namespace

Result<Database> read_database(std::string_view json_text) { return read_whole(json_text, read_database_record); }

Result<Instance> read_instance(std::string_view json_text) { return read_whole(json_text, read_instance_record); }

}  // namespace quendari::state
