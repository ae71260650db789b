#pragma once
// multiplayer_stop: ends a room the user no longer wants. Its transports are
// closed, a dedicated server is asked to save and stop and given a bounded
// time to end; a server is never killed, so one still saving leaves the room
// "stopping" with a message, and a later call finds it ended.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRoomNotFound = "找不到房间";
inline constexpr const char* kServerStillSaving =
    "已发送保存停止命令，服务端仍在保存，请稍后再查看；未强制结束进程。";

Result<nlohmann::ordered_json> multiplayer_stop_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
