#pragma once
// A hosted room's network setup: how friends reach the local game port, and
// the code the host shares. No network falls back to another.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "multiplayer/link_handles.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "platform/runtime/channels.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRoomStartCancelled = "已取消联机";
inline constexpr const char* kGamePortTimedOut = "本机游戏端口连接超时";
inline constexpr const char* kGamePortClosed = "本机游戏端口不可连接，请确认服务端或局域网世界已启动";
inline constexpr const char* kRelayPortOrPlayers = "端口或人数无效";
inline constexpr const char* kRelayNoRoom = "中继未返回房间";
inline constexpr const char* kRelayNoToken = "中继未返回邀请凭据";
inline constexpr const char* kRelayNoExpiry = "中继未返回有效期";
inline constexpr const char* kHostToolTimedOut = "增强直连入口建立超时，请确认世界仍开放到局域网；本次未改用中继。";
inline constexpr const char* kHostToolNoRoom = "陶瓦未返回房间码。";
inline constexpr const char* kHostToolUnexpectedState = "增强直连组件没有进入预期的房主状态。";

// Invites of p2p and outside-tool rooms live 8 hours.
inline constexpr std::uint64_t kRoomCodeLifetime = 28'800;

struct RoomNetworkInputs {
  std::string version;                 // the instance's game version, in every code
  std::optional<std::string> address;  // direct: the host's address; p2p "ipv6": the chosen address
  runtime::CancelFlag cancel;
  std::uint16_t port = 0;  // the local game port
  std::string instance;
  std::string job_id;
  std::string network;  // "relay", "p2p", "terracotta"; anything else is direct
  unsigned max_players = 0;
  std::string p2p_method;
  runtime::WatchReceiver exit_signal;  // true once the room's server has ended
  std::uint64_t expires = 0;           // the session's expiry, used by a direct code
  platform::AppHandle* app = nullptr;  // the tool's progress events, during the call only
};

struct HostNetwork {
  std::string code;
  std::string address;
  std::optional<RelayHandle> relay;
  std::optional<P2pHandle> p2p;
  std::optional<TerracottaHandle> terracotta;
};

Result<HostNetwork> open_room_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in);

// The room address of a direct code: "[address]:port" when the address holds
// a colon, else "address:port".
std::string direct_room_address(const std::string& address, std::uint16_t port);

// The p2p way of open_room_network (room_network_p2p.cpp).
Result<HostNetwork> open_p2p_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in);
// The outside tool's way, for a LAN world (room_network_tool.cpp).
Result<HostNetwork> open_tool_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in);

}  // namespace quendari::multiplayer
