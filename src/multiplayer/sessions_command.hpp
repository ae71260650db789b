#pragma once
// multiplayer_sessions: closes the running rooms whose links or hosting have
// ended or whose code has expired, then lists every room's session.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRoomClosedMessage = "联机连接或服务端已结束，请重新创建房间。";

Result<nlohmann::ordered_json> multiplayer_sessions_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
