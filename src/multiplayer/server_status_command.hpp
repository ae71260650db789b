#pragma once
// minecraft_server_status: the server list ping of an address the user typed.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

Result<nlohmann::ordered_json> minecraft_server_status_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
