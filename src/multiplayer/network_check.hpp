#pragma once
// multiplayer_network: before a room is opened, which local address reaches
// the internet and whether the built-in relay answers with its protocol.
// Changes nothing on the machine and sends no datagram.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRelayHealthUnreachable = "无法连接中继，请检查部署、HTTPS 和网络";
inline constexpr const char* kRelayHealthForeign = "该地址没有返回 Tolvaren 中继协议";
inline constexpr const char* kRelayHealthStatus = "中继返回 HTTP {}，请先部署服务";
inline constexpr const char* kNetworkNoteSkipRelay = "当前选择点对点，只检测本机和路由器，不连接中继服务。";
inline constexpr const char* kNetworkNote =
    "本机地址不能证明公网可达；不会修改代理或虚拟网卡。中继延迟包含 HTTPS 请求耗时。";

// Where the route is asked for: a public anycast address. Connecting a UDP
// socket only makes the system choose the route; nothing is sent.
struct RouteTarget {
  std::string ip = "1.1.1.1";
  std::uint16_t port = 443;
};

// The IPv4 address of the interface on the route to `target`; none when there
// is no route or it is 0.0.0.0. Fails only when no UDP socket can be opened.
Result<std::optional<std::string>> route_local_address(const RouteTarget& target);

// "wss://" becomes "https://" (then "ws://" "http://"), trailing "/" go, "/health" follows.
std::string relay_health_url(std::string_view relay_url);

struct NetworkCheck {
  bool skip_relay = false;
  RouteTarget route{};
  std::string relay_url{};
  std::chrono::milliseconds health_limit{8000};
};

// The answer, keys in ascending order. Without a client the relay counts as unreachable.
Result<nlohmann::json> check_multiplayer_network(const net::Client* client, const NetworkCheck& check);

Result<nlohmann::ordered_json> multiplayer_network_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
