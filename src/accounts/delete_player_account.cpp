/*
 * Removes one account while holding the operation lock: the list is edited on a copy, committed,
 * and then the account's stored credential is deleted. A failed commit returns before that last
 * step, so record and credential both stay.
 */
#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/accounts_view.hpp"
#include "accounts/command_args.hpp"
#include "accounts/database_commit.hpp"
#include "accounts/player_account_commands.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {
namespace {

constexpr const char* kCredentialLeft =
    "账号记录已移除；系统未允许清理登录凭据，可在系统凭据管理器中移除对应项目。";

}  // namespace

Result<nlohmann::ordered_json> delete_player_account(state::AppContext& ctx, const nlohmann::json& args) {
  auto& app = *ctx.state;
  auto operation = app.operation_lock.lock();
  const std::string id = text_arg(args, "id");
  state::PlayerAccount removed;
  {
    auto config = app.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    state::Database copy = **config;
    auto it = std::find_if(copy.accounts.begin(), copy.accounts.end(),
                           [&](const state::PlayerAccount& a) { return a.id == id; });
    if (it == copy.accounts.end()) return fail("这个账号已经移除");
    // Kept before the erase, because the credential entry is worked out from it after the
    // configuration lock is released.
    removed = *it;
    copy.accounts.erase(it);
    // Deleting the active account hands the role to the first one left: with a and b saved and a
    // active, removing a makes b active.
    if (copy.active_account_id == id) {
      if (copy.accounts.empty())
        copy.active_account_id.reset();
      else
        copy.active_account_id = copy.accounts.front().id;
    }
    sync_active_account(copy);
    Q_TRY(commit_database(app, *config, std::move(copy)));
  }
  // The record is gone; a credential the store refuses to drop only earns a
  // notice, its own error text stays out of the answer.
  std::optional<std::string> notice;
  if (auto entry = credential_entry_of(removed); !entry.empty() && !state::delete_credential(entry))
    notice = kCredentialLeft;
  return accounts_view(app, std::move(notice));
}

}  // namespace quendari::accounts
