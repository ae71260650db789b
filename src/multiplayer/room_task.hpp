#pragma once
// The session task of a room start: the game side (world: the running world
// opened to the LAN through the companion mod), the room's record, the
// network setup, and the job's end. It owns the instance's place in
// `preparing` until it ends.
#include <memory>
#include <string>

#include "core/result.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/start_request.hpp"
#include "multiplayer/session.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kStepComponents = "准备联机组件";
inline constexpr const char* kStepGamePort = "启动并确认本机游戏端口";
inline constexpr const char* kStepNetwork = "建立联机入口";
inline constexpr const char* kRoomReady = "联机房间已就绪";
inline constexpr const char* kRoomNotReady = "联机未完成";
inline constexpr const char* kRoomStateLost = "房间状态丢失";
inline constexpr const char* kBridgeNoPortSuffix = "；不支持模组桥时，请在游戏中开放到局域网并填写实际端口。";
inline constexpr const char* kBridgeLanRefused = "模组无法开放局域网：";
inline constexpr const char* kBridgeEnterWorld = "请先进入单人世界";
inline constexpr const char* kBridgeNoLanPort = "模组未返回有效的局域网端口，请在游戏中进入单人世界";

// Spawns run_room_task on the runtime without keeping its handle.
void start_room_task(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                     std::shared_ptr<Multiplayer> mp, StartRequest request, std::string job_id,
                     runtime::CancelFlag cancel);

// The room preparation: the running room's record, or why the start failed.
Result<MultiplayerSession> run_room_session(platform::AppHandle& app, state::AppState& state, Multiplayer& mp,
                                            const StartRequest& request, const std::string& job_id,
                                            const runtime::CancelFlag& cancel);

}  // namespace quendari::multiplayer
