#pragma once
// Signing in at an external authentication server: log in and list the
// characters, save the chosen one, or cancel.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"
#include "state/records.hpp"

namespace quendari::accounts {

Result<nlohmann::ordered_json> external_account_login(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> save_external_account(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> cancel_external_login(state::AppContext& ctx, const nlohmann::json& args);

// Stores an external account (kind "yggdrasil"), replacing the one with the
// same id in place, and makes it active. No limit check: the caller did it.
Status save_player_accounts(state::AppState& state, const state::PlayerAccount& account);

// The first external account of that server, login name and character.
std::optional<state::PlayerAccount> find_external_account(const state::Database& db, std::string_view server_url,
                                                          std::string_view login_name, std::string_view uuid);

}  // namespace quendari::accounts
