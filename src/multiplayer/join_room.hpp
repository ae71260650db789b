#pragma once
// multiplayer_join: opens the way to a friend's room by exactly the transport
// its code names (never another), lists it as a "join" room and asks the
// running game to add a server entry for it. multiplayer_cancel_join asks a
// join still in progress to give up.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kJoinShuttingDown = "启动器正在退出，无法加入新房间。";
inline constexpr const char* kJoinAlreadyRunning = "这个实例正在连接好友，请等待或取消当前连接。";
inline constexpr const char* kJoinOtherRelay = "联机码使用了其他中继地址。请让房主更新启动器并重新创建联机。";
inline constexpr const char* kJoinVersionMismatch = "版本不匹配：房主使用 {}，当前实例为 {}";
inline constexpr const char* kJoinToolVersionMismatch = "版本不匹配，请选择与房主相同的 Minecraft 版本。";
inline constexpr const char* kJoinCancelled = "已取消加入房间。";
inline constexpr const char* kJoinNote = "保持启动器在线；在多人游戏中连接此地址。";
inline constexpr const char* kJoinServerName = "Quendari 好友房间";

// The answer {"added_to_game", "address", "note", "session"}, or why the join failed.
Result<nlohmann::ordered_json> join_room(state::AppContext& ctx, const std::string& instance, std::string_view code);

Result<nlohmann::ordered_json> multiplayer_join_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> multiplayer_cancel_join_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
