// The p2p way of a room's network setup: a temporary UPnP mapping on the
// router, or else a public IPv6 address of this machine; then the host task
// behind a listener and an invite carrying a fresh room token.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "multiplayer/invite_code.hpp"
#include "multiplayer/p2p_host.hpp"
#include "multiplayer/p2p_host_setup.hpp"
#include "multiplayer/room_network.hpp"

namespace quendari::multiplayer {
namespace {

constexpr const char* kBadMethod = "点对点连接方式无效";
constexpr const char* kNoRouteSocket = "无法读取路由器本机地址";
constexpr const char* kNoRoute = "无法读取路由器路由";
constexpr const char* kNoRouteAddress = "本机路由地址不可用";
constexpr const char* kNoListener = "无法建立点对点监听端口";
constexpr const char* kNoListenerPort = "无法读取点对点端口";
constexpr const char* kChooseIpv6 = "请选择检测到的本机公网 IPv6";
constexpr const char* kBadAddress = "点对点地址无效";
constexpr const char* kReasonNoGateway = "未发现支持 UPnP 的公网 IPv4 网关";
constexpr const char* kReasonPrivateOutside = "路由器外侧是内网地址，UPnP 无法穿透运营商 NAT 或上层路由";
constexpr const char* kReasonMappingRefused = "路由器未允许临时 TCP 映射；不会申请永久端口规则";

// What either way yields: a bound listener and the address and port guests should dial. The
// mapping is present only for the UPnP way; there the public pair belongs to the router, while for
// IPv6 it is the listener's own.
struct Entry {
  std::optional<TcpListener> listener;
  std::optional<PortMapping> mapping;
  std::string public_ip;
  std::uint16_t public_port = 0;
};

// The local address on the route to the router: a UDP socket "connected" to
// it (nothing is sent) names the address the system would use.
Result<std::string> route_address(const std::string& router) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(kNoRouteSocket);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(1900);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // The branches below only set the result, so that the single close at the end covers every path
  // once the socket is open.
  Result<std::string> out = fail(kNoRouteSocket);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    out = fail(kNoRouteSocket);
  } else if (::inet_pton(AF_INET, router.c_str(), &to.sin_addr) != 1 ||
             ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    out = fail(kNoRoute);
  } else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
             local.sin_addr.s_addr == htonl(INADDR_ANY)) {
    out = fail(kNoRouteAddress);
  } else {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    out = std::string(text);
  }
  ::close(fd);
  return out;
}

// The UPnP way: an entry when the router mapped a port, nothing (with the
// reason updated) when this way is given up, an error that ends the start.
Result<std::optional<Entry>> try_upnp(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in,
                                      std::string& reason) {
  auto probe = probe_p2p_network(mp.probe, state.timeouts, *state.clock);
  // No reason is set here, so the caller's initial one about a missing gateway stays.
  if (!probe.gateway || !probe.external) return std::optional<Entry>();
  // Checked before a listener is bound or a mapping requested, since a mapping on such a router
  // would not be reachable from outside.
  if (!is_public_address(*probe.external)) {
    reason = kReasonPrivateOutside;
    return std::optional<Entry>();
  }
  auto local = route_address(probe.gateway->address());
  // From here a local failure ends the whole start: under "auto" it is returned as an error and
  // IPv6 is not tried.
  if (!local) return fail(local.error());
  // Port 0 lets the system pick a free port; the real number is read back from the listener.
  auto listener = bind_listener(*local, 0);
  if (!listener) return fail(kNoListener);
  if (listener->port() == 0) return fail(kNoListenerPort);
  const auto description = new_mapping_description();
  // Last look at the flag before the router is changed.
  if (runtime::is_cancelled(in.cancel)) return fail(kRoomStartCancelled);
  auto mapping = first_port_mapping(*probe.gateway, listener->address(), listener->port(), description,
                                    state.timeouts.upnp_first_mapping, state.timeouts.upnp_delete);
  if (!mapping) {
    reason = kReasonMappingRefused;
    return std::optional<Entry>();
  }
  Entry entry;
  entry.public_ip = probe.external->to_string();
  // The router's port goes into the invite, and it need not equal the listener's.
  entry.public_port = mapping->external_port;
  entry.listener.emplace(std::move(*listener));
  entry.mapping.emplace(std::move(*mapping));
  return std::optional<Entry>(std::move(entry));
}

Result<std::optional<Entry>> try_ipv6(Multiplayer& mp, const RoomNetworkInputs& in) {
  std::vector<IpAddress> candidates;
  for (const auto& address : mp.probe.addresses())
    if (address.is_v6() && is_public_address(address)) candidates.push_back(address);
  // An explicit address counts only for "ipv6"; under "auto" it is ignored and the candidates stay
  // as found.
  if (in.p2p_method == "ipv6" && in.address && !in.address->empty()) {
    boost::system::error_code ec;
    auto chosen = boost::asio::ip::make_address(*in.address, ec);
    // Unreadable text is an error even when the machine has no public IPv6 at all, because parsing
    // happens before the candidates are tried.
    if (ec) return fail(kChooseIpv6);
    candidates = keep_chosen_ipv6(candidates, chosen);
  }
  for (const auto& candidate : candidates) {
    auto listener = bind_listener(candidate.to_string(), 0);
    // A candidate that can't be bound is skipped, and the first that binds wins.
    if (!listener) continue;
    Entry entry;
    entry.public_ip = listener->address();
    entry.public_port = listener->port();
    entry.listener.emplace(std::move(*listener));
    return std::optional<Entry>(std::move(entry));
  }
  return std::optional<Entry>();
}

std::string socket_address_text(const IpAddress& ip, std::uint16_t port) {
  if (ip.is_v6()) return "[" + ip.to_string() + "]:" + std::to_string(port);
  return ip.to_string() + ":" + std::to_string(port);
}

}  // namespace

Result<HostNetwork> open_p2p_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in) {
  if (in.p2p_method != "auto" && in.p2p_method != "upnp" && in.p2p_method != "ipv6") return fail(kBadMethod);
  // This text is the default for the final message. With "ipv6" the UPnP way is not run, so it is
  // also what that method reports when no address works.
  std::string reason = kReasonNoGateway;
  std::optional<Entry> entry;
  if (in.p2p_method != "ipv6") {
    auto upnp = try_upnp(mp, state, in, reason);
    if (!upnp) return fail(upnp.error());
    entry = std::move(*upnp);
  }
  // Runs for "ipv6", and for "auto" when UPnP gave nothing; "upnp" stops with its reason.
  if (!entry && in.p2p_method != "upnp") {
    auto ipv6 = try_ipv6(mp, in);
    if (!ipv6) return fail(ipv6.error());
    entry = std::move(*ipv6);
  }
  if (!entry)
    return fail("无法建立点对点入口：" + reason +
                "，且没有可用的公网 IPv6。请使用已有组网手动直连或调整网络。没有使用中继。");
  // A cancel may have arrived while the router was being asked; returning here drops the entry
  // before a host task exists.
  if (runtime::is_cancelled(in.cancel)) return fail(kRoomStartCancelled);

  const auto token = new_room_token();
  // With the clock at 1,000,000 the code expires at 1,028,800; invite and host task get the same
  // value.
  const auto expires = unix_secs_from(state.clock->now()) + kRoomCodeLifetime;
  Invite invite{1, "p2p", "", "", token, entry->public_ip, entry->public_port, expires, in.version};
  auto key = p2p_key(token);
  if (!key) return fail(key.error());

  auto active = make_active_flag();
  // The sender goes into the handle and the receiver to the host task, which is how the handle can
  // tell the task to stop.
  auto [stop_sender, stop_receiver] = runtime::make_watch(false);
  P2pHostInputs inputs{std::move(*entry->listener),
                       *key,
                       in.port,
                       expires,
                       std::make_shared<runtime::FifoSemaphore>(p2p_host_permits(in.max_players)),
                       std::move(entry->mapping),
                       in.exit_signal,
                       active,
                       std::move(stop_receiver)};
  auto task = start_p2p_host(mp.network, std::move(inputs), p2p_settings(state.timeouts, state.clock));
  HostNetwork out;
  // The invite is copied here, not moved, because its host and port are still needed for the
  // address and the code.
  out.p2p.emplace(invite, active, std::move(stop_sender), std::move(task));
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(invite.host, ec);
  if (ec) return fail(kBadAddress);  // the handle is dropped with `out`
  out.address = socket_address_text(ip, invite.port);
  out.code = encode_invite(invite);
  return out;
}

}  // namespace quendari::multiplayer
