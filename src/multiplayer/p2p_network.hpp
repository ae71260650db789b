#pragma once
// How this machine can be reached from outside: its usable addresses, which
// of them are public, and the UPnP gateway with its external address. The
// probe keeps its answer for a short while (120 s with a gateway, 15 s
// without), so a report and the room start that follows share one search.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/timeouts.hpp"
#include "platform/network_interfaces.hpp"
#include "platform/upnp/upnp_client.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

using IpAddress = boost::asio::ip::address;

inline constexpr std::size_t kMostUsableAddresses = 16;
inline constexpr std::size_t kMostSearchAddresses = 6;
inline constexpr std::chrono::seconds kProbeKeptWithGateway{120};
inline constexpr std::chrono::seconds kProbeKeptWithoutGateway{15};

inline constexpr const char* kNotePublicGateway = "已发现公网 IPv4 网关，开始联机时会尝试临时端口映射。";
inline constexpr const char* kNotePublicIpv6 = "已发现公网 IPv6，好友也需具备 IPv6。防火墙是否放行将在加入时检测。";
inline constexpr const char* kNoteNothingFound =
    "暂未发现可用的公网入口。可开启路由器 UPnP、申请公网地址，或使用已有组网的手动直连。";
inline constexpr const char* kNoteBehindNat =
    "网关外侧仍是内网地址，可能处于运营商 NAT 或双重路由；自动映射不能穿透上层网络。";

bool is_public_address(const IpAddress& address);

// The machine's addresses a friend could use, in the system's order, at most
// 16: no loopback, link-local or unspecified address, no private IPv6, none
// of the virtual adapters named with a refused prefix, each address once.
std::vector<IpAddress> usable_addresses(const std::vector<platform::InterfaceEntry>& interfaces);

struct ProbeResult {
  std::optional<platform::upnp::Gateway> gateway;
  std::optional<IpAddress> external;
};

// The process's probe: its cache, and the seams tests use instead of the
// system's interfaces and the SSDP search.
struct P2pProbe {
  std::mutex mutex;  // held across a whole probe, so two probes never search at once
  std::optional<ProbeResult> cached;
  std::chrono::steady_clock::time_point cached_at;
  std::function<Result<std::vector<platform::InterfaceEntry>>()> interfaces = platform::list_network_interfaces;
  std::function<std::optional<platform::upnp::Gateway>(const std::string& local, std::chrono::milliseconds wait)>
      search = platform::upnp::search_gateway;
  // When set, the gateway at this root description is taken without any search.
  std::optional<std::string> root_description;

  std::vector<IpAddress> addresses();
};

// Never fails: what cannot be found is absent.
ProbeResult probe_p2p_network(P2pProbe& probe, const Timeouts& timeouts, const Clock& clock);

// The answer of p2p_network, keys in their fixed order.
nlohmann::ordered_json p2p_network_report(const std::vector<IpAddress>& addresses, const ProbeResult& probe);

Result<nlohmann::ordered_json> p2p_network_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
