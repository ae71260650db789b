/*
 * Turns JSON text into a Database or a single Instance. Each record has a reader that lists its
 * keys and gives read_record a callback, which stores the value for the key at a given index; the
 * database reader calls the others for its nested records. All of them share one StrictJsonReader
 * and move it forward, so a callback must consume exactly the value of its key. Both entry points
 * go through read_whole_text, which turns a thrown JsonReadError into a failed Result and refuses
 * text after the value.
 */
#include "state/record_reader.hpp"

#include <bitset>
#include <cstdint>

#include "state/record_fields_reading.hpp"
#include "state/settings_record.hpp"

namespace quendari::state {

namespace {

template <class T, class ReadOne>
std::vector<T> read_list(StrictJsonReader& r, ReadOne&& read_one) {
  std::vector<T> items;
  // This name ends up in the refusal, as in "invalid type: null, expected a sequence".
  r.begin_list("a sequence");
  while (r.next_element()) items.push_back(read_one(r));
  r.end_list();
  return items;
}

// The width sets both the largest accepted number, here 4294967295, and the "u32" named in a
// refusal.
std::uint32_t read_u32(StrictJsonReader& r) { return read_unsigned_as<std::uint32_t>(r); }

std::uint64_t read_u64(StrictJsonReader& r) { return read_unsigned_as<std::uint64_t>(r); }

Instance read_instance_record(StrictJsonReader& r) {
  // The case numbers below are positions in this list, so a key added or moved here needs the
  // switch and the bits of required keys changed with it.
  static constexpr Keys<10> keys{"id",        "name",        "version",    "loader",     "game_dir",
                                 "managed",   "memory_mb",   "last_played", "created_at", "auto_tolvaren_game"};
  Instance inst;
  // A bitset text starts with the highest index: the zeros stand at 9 and 7, so auto_tolvaren_game
  // and last_played may be left out.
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
        // A null and a missing key both end as no value, which stays distinct from a stored 0.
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
  // Indexes 0 to 3 are required; the three server and login fields keep their defaults when
  // absent.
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
  // Only settings and instances, the two lowest bits, must be present. Without format_version the
  // record keeps its default.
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

}  // namespace

Result<Database> read_database(std::string_view json_text) { return read_whole_text(json_text, read_database_record); }

Result<Instance> read_instance(std::string_view json_text) { return read_whole_text(json_text, read_instance_record); }

}  // namespace quendari::state
