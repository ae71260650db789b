#pragma once
// The three commands of the account list: add an offline player, choose the
// active account, remove an account with its stored credential.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::accounts {

Result<nlohmann::ordered_json> add_offline_account(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> select_player_account(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> delete_player_account(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::accounts
