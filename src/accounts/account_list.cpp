#include "accounts/account_list.hpp"

#include <algorithm>

#include "state/credentials.hpp"

namespace quendari::accounts {

Result<state::PlayerAccount> active_account(const state::Database& db) {
  if (!db.active_account_id) return fail(kNoActiveAccount);
  for (const auto& account : db.accounts)
    if (account.id == *db.active_account_id) return account;
  return fail(kNoActiveAccount);
}

void sync_active_account(state::Database& db) {
  auto active = active_account(db);
  if (!active) {
    db.account.reset();
    return;
  }
  db.settings.player_name = active->name;
  if (active->kind == kKindMicrosoft)
    db.account = state::Account{active->name, active->uuid, 0};
  else
    db.account.reset();
}

bool has_microsoft_account(const state::Database& db) {
  return std::any_of(db.accounts.begin(), db.accounts.end(),
                     [](const state::PlayerAccount& a) { return a.kind == kKindMicrosoft; });
}

std::string credential_entry_of(const state::PlayerAccount& account) {
  if (account.kind == kKindExternal) return "external-account-" + account.id;
  if (account.kind == kKindMicrosoft) return std::string(state::microsoft_session_entry);
  return {};
}

}  // namespace quendari::accounts
