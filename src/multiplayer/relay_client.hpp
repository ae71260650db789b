#pragma once
// The relay client: WebSocket connections to the maker's relay, the control
// messages of a room, and the two long-running sides (the host's control loop
// with its data links, the guest's local listener with its joins). Every
// socket lives on the registry's network thread; the blocking calls here are
// for callers on other threads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/timeouts.hpp"
#include "multiplayer/invite.hpp"
#include "multiplayer/link_handles.hpp"
#include "multiplayer/link_task.hpp"
#include "multiplayer/network_thread.hpp"
#include "net/net_overrides.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRelayConnectTimeout = "中继连接超时，请检查服务是否部署";
inline constexpr const char* kRelayConnectFailed = "无法连接中继，请检查 HTTPS、WebSocket 转发和证书";
inline constexpr const char* kRelayDisconnected = "中继连接已断开";
inline constexpr const char* kRelayNoAnswer = "中继没有响应";
inline constexpr const char* kRelayReadInterrupted = "中继响应中断";
inline constexpr const char* kRelayClosed = "中继已关闭";
inline constexpr const char* kRelayIncompatible = "中继协议不兼容";
inline constexpr const char* kRelayReplyTooLarge = "中继响应过大";
inline constexpr const char* kRelayReplyMalformed = "中继响应格式错误";
inline constexpr const char* kRelayRefused = "中继拒绝连接";

// How relay connections are made: where TCP really goes and which extra CA is
// trusted (as the HTTP client), the time limits, and the clock of expiries.
struct RelaySettings {
  net::NetOverrides overrides;
  std::chrono::milliseconds connect{12000};
  std::chrono::milliseconds reply{15000};
  std::chrono::milliseconds keepalive{20000};
  std::chrono::milliseconds guest_quiet{30000};
  std::shared_ptr<Clock> clock = system_clock();
};
RelaySettings relay_settings(const net::NetOverrides& overrides, const Timeouts& timeouts,
                             std::shared_ptr<Clock> clock);

// An open WebSocket connection to the relay; used by one task at a time.
class RelayConnection;
using RelayConnectionPtr = std::shared_ptr<RelayConnection>;

Result<RelayConnectionPtr> connect_relay(NetworkThread& network, std::string_view url, const RelaySettings& settings);
Status send_relay_message(NetworkThread& network, const RelayConnectionPtr& connection, const nlohmann::json& message);
Result<nlohmann::json> read_relay_reply(NetworkThread& network, const RelayConnectionPtr& connection,
                                        const RelaySettings& settings);
// Says Close (giving it a moment) and drops the connection.
void close_relay_connection(NetworkThread& network, const RelayConnectionPtr& connection);

// The host's side of a relay room, given the connection the room was created
// on; it clears `active` when it ends by itself.
LinkTask start_relay_host(NetworkThread& network, RelayConnectionPtr control, std::string url,
                          std::uint16_t game_port, ActiveFlag active, RelaySettings settings);
// The guest's side: serves the listener with at most as many joins at once as
// `permits` allows; it clears `active` when it ends by itself.
LinkTask start_relay_guest(NetworkThread& network, LoopbackListener listener, Invite invite, ActiveFlag active,
                           std::shared_ptr<runtime::FifoSemaphore> permits, RelaySettings settings);

}  // namespace quendari::multiplayer
