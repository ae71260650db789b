/*
 * Writes the Microsoft account into the database, replacing the first record of that kind or
 * adding one. The change is made on a copy and committed under the config lock, so no other holder
 * of that lock can alter the accounts in between.
 */
#include <algorithm>

#include "accounts/account_list.hpp"
#include "accounts/database_commit.hpp"
#include "accounts/microsoft_account.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {

Status save_microsoft_account(state::AppState& state, const std::string& name, const std::string& uuid,
                              bool make_active) {
  auto config = state.config.lock();
  if (!config) return fail(state::kConfigLockFailed);
  state::Database copy = **config;
  state::PlayerAccount record{std::string(kMicrosoftAccountId), std::string(kKindMicrosoft), name, uuid, {}, "Microsoft",
                              {}};
  auto it = std::find_if(copy.accounts.begin(), copy.accounts.end(),
                         [](const state::PlayerAccount& a) { return a.kind == kKindMicrosoft; });
  if (it != copy.accounts.end())
    *it = std::move(record);
  else
    copy.accounts.push_back(std::move(record));
  // Otherwise the current choice stays, even when the record was replaced.
  if (make_active) copy.active_account_id = std::string(kMicrosoftAccountId);
  sync_active_account(copy);
  return commit_database(state, *config, std::move(copy));
}

}  // namespace quendari::accounts
