/*
 * Stores external accounts and finds them again. Saving edits a copy of the database under the
 * config lock, replaces the record with the same id or appends it, and commits the result.
 */
#include <algorithm>

#include "accounts/account_list.hpp"
#include "accounts/database_commit.hpp"
#include "accounts/external_account_commands.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {

Status save_player_accounts(state::AppState& state, const state::PlayerAccount& account) {
  auto config = state.config.lock();
  if (!config) return fail(state::kConfigLockFailed);
  state::Database copy = **config;
  state::PlayerAccount record = account;
  record.kind = std::string(kKindExternal);
  auto it = std::find_if(copy.accounts.begin(), copy.accounts.end(),
                         [&](const state::PlayerAccount& a) { return a.id == record.id; });
  if (it != copy.accounts.end())
    *it = record;
  else
    copy.accounts.push_back(record);
  // A saved account always becomes the active one; sync_active_account must run after this change
  // and before the commit.
  copy.active_account_id = record.id;
  sync_active_account(copy);
  return commit_database(state, *config, std::move(copy));
}

// All four values must match, so two characters under one login are separate accounts. The result
// is a copy and outlives the caller's lock.
std::optional<state::PlayerAccount> find_external_account(const state::Database& db, std::string_view server_url,
                                                          std::string_view login_name, std::string_view uuid) {
  for (const auto& a : db.accounts)
    if (a.kind == kKindExternal && a.server_url == server_url && a.login_name == login_name && a.uuid == uuid) return a;
  return std::nullopt;
}

}  // namespace quendari::accounts
