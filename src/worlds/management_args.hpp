#pragma once
// What every world-management handler reads first: the loaded state and its
// text arguments (the dispatcher has checked their shapes already).
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::worlds {

// The launcher's state, or the text for a call that arrived before start-up loaded it.
Result<state::AppState*> loaded_state(state::AppContext& ctx);

// The text argument `key` of a command.
std::string text_argument(const nlohmann::json& args, std::string_view key);

}  // namespace quendari::worlds
