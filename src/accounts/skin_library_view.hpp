#pragma once
// The answer of the skin library commands: every skin with its checked image,
// the assignments and the limit, keys in byte order.
#include <nlohmann/json.hpp>

#include "accounts/skin_library.hpp"

namespace quendari::accounts {

nlohmann::json skin_library_view(const state::AppState& state, const SkinLibrary& library);

// The account must exist and be of kind offline: only those wear library skins.
Status require_offline_account(state::AppState& state, std::string_view account_id);

}  // namespace quendari::accounts
