#pragma once
// The one Microsoft account of the list and the chain that signs it in.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::accounts {

// Writes the Microsoft account record: the first Microsoft account is replaced
// in its place, else the record is appended; made active when asked.
Status save_microsoft_account(state::AppState& state, const std::string& name, const std::string& uuid,
                              bool make_active);

// Turns a Microsoft token answer (device-code or refresh grant) into a signed-in
// game account: stores the session, saves the account, gives the game token.
Result<std::string> microsoft_sign_in_chain(state::AppState& state, const nlohmann::json& token_answer,
                                            bool make_active);

// A game token with more than two minutes left: the stored one, or a renewed one.
Result<std::string> ensure_microsoft_token(state::AppState& state);

}  // namespace quendari::accounts
