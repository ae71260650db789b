/*
 * Receives LAN-world announcements and keeps a shared record of the ports they name.
 * watch_lan_broadcasts wraps each bound descriptor in an Asio socket and spawns a watch_one task,
 * which passes every datagram through announced_port and writes the result under the record's
 * lock. The remaining functions pick the interfaces for the IPv6 group and join it, which has to
 * be done before a socket is handed over.
 */
#include "multiplayer/lan_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/utf8.hpp"
#include "multiplayer/link_scope.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

// Takes the first `open` and the first `close` after it, so a closing mark further ahead is
// ignored. The result points into `text`, which must outlive it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto from = start + open.size();
  const auto end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(from, end - from);
}

// Parameters are taken by value because the coroutine outlives the call that starts it; its frame
// then keeps the socket, record and clock alive.
asio::awaitable<void> watch_one(std::shared_ptr<udp::socket> socket, SharedLanScan scan, std::uint16_t game_port,
                                std::shared_ptr<Clock> clock, ScopePtr scope) {
  // Closing the socket is what ends a pending receive when the task is aborted.
  scope->add([socket] {
    boost::system::error_code ignored;
    socket->close(ignored);
  });
  std::array<char, kLanDatagramBuffer> block;
  for (;;) {
    udp::endpoint from;
    auto [ec, size] = co_await socket->async_receive_from(asio::buffer(block), from, nothrow);
    // Tested before the error, since an abort also surfaces as a failed receive and must not be
    // recorded as a broken listener.
    if (scope->aborted()) co_return;
    if (ec) {
      if (auto record = scan->lock()) (*record)->failed = true;
      co_return;
    }
    const auto port = announced_port(std::string_view(block.data(), size));
    if (!port) continue;
    // The lock is released before the next wait, so a quiet network never keeps the checking side
    // out of the record.
    if (auto record = scan->lock()) {
      (*record)->ports[*port] = clock->steady_now();
      if (*port != game_port) (*record)->foreign = true;
    }
  }
}

}  // namespace

std::optional<std::uint16_t> announced_port(std::string_view datagram) {
  // The title and digits below are views into this string, so it has to stay alive until the port
  // is worked out.
  const std::string text = utf8_lossy(datagram);
  const auto title = between(text, "[MOTD]", "[/MOTD]");
  if (!title || title->empty() || *title == kLobbyTitle) return std::nullopt;
  auto digits = between(text, "[AD]", "[/AD]");
  if (!digits) return std::nullopt;
  if (digits->starts_with('+')) digits->remove_prefix(1);
  // Five digits at most keep the sum at 99999 or less, so it cannot overflow; "70000" gets through
  // here and is refused by the range test below.
  if (digits->empty() || digits->size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : *digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::vector<LinkTask> watch_lan_broadcasts(NetworkThread& network, const std::vector<int>& sockets,
                                           SharedLanScan scan, std::uint16_t game_port, std::shared_ptr<Clock> clock) {
  std::vector<LinkTask> tasks;
  for (int fd : sockets) {
    // The Asio socket must be told its protocol, so the address family is read back from the bound
    // descriptor.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    auto socket = std::make_shared<udp::socket>(network.context(), bound.ss_family == AF_INET6 ? udp::v6() : udp::v4(),
                                                fd);
    tasks.push_back(spawn_task(network, [&](ScopePtr scope) { return watch_one(socket, scan, game_port, clock, scope); }));
  }
  return tasks;
}

bool has_ipv6_lan_address(const std::vector<platform::InterfaceEntry>& interfaces) {
  return std::any_of(interfaces.begin(), interfaces.end(), [](const platform::InterfaceEntry& entry) {
    in6_addr address{};
    return !entry.ipv4 && ::inet_pton(AF_INET6, entry.address.c_str(), &address) == 1 &&
           !IN6_IS_ADDR_LOOPBACK(&address);
  });
}

std::vector<unsigned> ipv6_lan_group_interfaces(const std::vector<platform::InterfaceEntry>& interfaces) {
  // Index 0 is always tried, even when no interface qualifies. Interfaces with indexes 3, 2 and 2
  // give 0, 2, 3.
  std::vector<unsigned> indexes{0};
  for (const auto& entry : interfaces) {
    in6_addr address{};
    if (entry.ipv4 || entry.index == 0 || ::inet_pton(AF_INET6, entry.address.c_str(), &address) != 1) continue;
    if (IN6_IS_ADDR_LOOPBACK(&address)) continue;
    indexes.push_back(entry.index);
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

int join_ipv6_lan_group(int socket, std::string_view group, const std::vector<platform::InterfaceEntry>& interfaces) {
  ipv6_mreq request{};
  // A group that does not parse answers 0, the same as when every join is refused.
  if (::inet_pton(AF_INET6, std::string(group).c_str(), &request.ipv6mr_multiaddr) != 1) return 0;
  int joined = 0;
  for (unsigned index : ipv6_lan_group_interfaces(interfaces)) {
    request.ipv6mr_interface = index;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0) ++joined;
  }
  return joined;
}

std::string ipv6_lan_fault_text(Ipv6LanFault fault) {
  return fault == Ipv6LanFault::socket ? "无法完整检查 IPv6 局域网广播，请使用原有点对点或手动直连。"
                                       : "无法监听 IPv6 局域网广播端口，请使用原有点对点或手动直连。";
}

}  // namespace quendari::multiplayer
