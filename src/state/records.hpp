/*
 * Plain value records that make up the launcher state, with Database owning all the others by
 * value. Equality is defaulted memberwise, so a new field joins comparisons without further code.
 * The optionals keep an absent value apart from zero or an empty string.
 */
#pragma once
// The records stored in state.json.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/settings_record.hpp"

namespace quendari::state {

struct Instance {
  std::string id;
  std::string name;
  std::string version;
  std::string loader;
  std::string game_dir;
  bool managed = false;
  std::uint32_t memory_mb = 0;
  std::optional<std::uint64_t> last_played;
  std::uint64_t created_at = 0;
  bool auto_tolvaren_game = false;
  bool operator==(const Instance&) const = default;
};

struct PlayerAccount {
  std::string id;
  std::string kind;
  std::string name;
  std::string uuid;
  std::string server_url;
  std::string server_name;
  std::string login_name;
  bool operator==(const PlayerAccount&) const = default;
};

struct Account {
  std::string name;
  std::string uuid;
  std::uint64_t expires_at = 0;
  bool operator==(const Account&) const = default;
};

struct Database {
  Settings settings;
  std::vector<Instance> instances;
  std::optional<Account> account;
  std::vector<PlayerAccount> accounts;
  std::optional<std::string> active_account_id;
  // Starts at 0, not at current_format_version, so code that wants a 4 in the file has to assign
  // it.
  std::uint32_t format_version = 0;
  bool operator==(const Database&) const = default;
};

inline constexpr std::uint32_t current_format_version = 4;

}  // namespace quendari::state
