/*
 * Makes a listed account the active one and answers with the refreshed account view. The operation
 * lock covers the whole command, while the config lock covers only the check and the commit.
 */
#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/accounts_view.hpp"
#include "accounts/command_args.hpp"
#include "accounts/database_commit.hpp"
#include "accounts/player_account_commands.hpp"
#include "state/state_file.hpp"

namespace quendari::accounts {

Result<nlohmann::ordered_json> select_player_account(state::AppContext& ctx, const nlohmann::json& args) {
  auto& app = *ctx.state;
  auto operation = app.operation_lock.lock();
  const std::string id = text_arg(args, "id");
  {
    auto config = app.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    state::Database copy = **config;
    const bool known = std::any_of(copy.accounts.begin(), copy.accounts.end(),
                                   [&](const state::PlayerAccount& a) { return a.id == id; });
    // The list may have changed since the caller read it; an unknown id is refused before anything
    // is written.
    if (!known) return fail("这个账号已被移除，请重新选择。");
    copy.active_account_id = id;
    sync_active_account(copy);
    Q_TRY(commit_database(app, *config, std::move(copy)));
  }
  return accounts_view(app);
}

}  // namespace quendari::accounts
