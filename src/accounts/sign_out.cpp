#include <algorithm>

#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/database_commit.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {

Result<nlohmann::ordered_json> sign_out(state::AppContext& ctx, const nlohmann::json&) {
  auto& app = *ctx.state;
  // A store that refuses to forget the session must not keep the account:
  // the user asked to sign out, and the record goes either way.
  (void)state::delete_credential(state::microsoft_session_entry, state::credential_wait_at_once);
  auto config = app.config.lock();
  if (!config) return fail(state::kConfigLockFailed);
  state::Database copy = **config;
  std::erase_if(copy.accounts, [](const state::PlayerAccount& a) { return a.kind == kKindMicrosoft; });
  if (copy.active_account_id == kMicrosoftAccountId) {
    if (copy.accounts.empty())
      copy.active_account_id.reset();
    else
      copy.active_account_id = copy.accounts.front().id;
  }
  sync_active_account(copy);
  Q_TRY(commit_database(app, *config, std::move(copy)));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::accounts
