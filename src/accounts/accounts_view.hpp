#pragma once
// The account list as every account command answers it.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

// {accounts, active_account_id, player_name, account, notice} from the live
// database; "读取账号失败" when the configuration lock cannot be taken.
Result<nlohmann::ordered_json> accounts_view(state::AppState& state, std::optional<std::string> notice = std::nullopt);

}  // namespace quendari::accounts
