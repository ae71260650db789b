/*
 * Decides whether the selected game port is the one LAN world being announced to this machine.
 * check_lan_broadcast notes the interfaces, opens an IPv4 socket and, where there is an IPv6
 * address, an IPv6 one, and hands them to listener tasks on the network thread. The tasks write
 * into a record shared under a lock, which check_lan_worlds reads round after round from the
 * calling thread. Sockets must be bound and joined to their groups before the hand-over, because
 * the tasks only receive. The returned LanCheck owns the listeners, so further rounds can be run
 * while it is kept.
 */
#include "multiplayer/lan_check.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/system_error.hpp"
#include "multiplayer/tool_install.hpp"

namespace quendari::multiplayer {
namespace {

// A socket not yet handed to its listener task.
struct OpenSocket {
  int fd = -1;
  explicit OpenSocket(int fd) : fd(fd) {}
  // Leaves -1 behind, so the moved-from object closes nothing and the descriptor keeps one owner
  // while a vector of sockets grows.
  OpenSocket(OpenSocket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  OpenSocket(const OpenSocket&) = delete;
  ~OpenSocket() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Has to run before bind to take effect. It lets the port be shared with another program that set
// the same option.
Status reuse_address(int fd) {
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail(last_system_error());
  return ok();
}

Status non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(last_system_error());
  return ok();
}

bool is_ipv4_loopback(const std::string& address) { return address.starts_with("127."); }

// The IPv4 addresses the group is joined on: each interface's (not 127.x.x.x
// or 0.0.0.0) and 0.0.0.0 for the system's choice, ascending, each once.
std::vector<in_addr_t> ipv4_lan_group_interfaces(const std::vector<platform::InterfaceEntry>& interfaces) {
  std::vector<in_addr_t> addresses{htonl(INADDR_ANY)};
  for (const auto& entry : interfaces) {
    in_addr address{};
    if (!entry.ipv4 || is_ipv4_loopback(entry.address) || ::inet_pton(AF_INET, entry.address.c_str(), &address) != 1)
      continue;
    if (address.s_addr != htonl(INADDR_ANY)) addresses.push_back(address.s_addr);
  }
  std::sort(addresses.begin(), addresses.end(), [](in_addr_t a, in_addr_t b) { return ntohl(a) < ntohl(b); });
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

Result<OpenSocket> open_ipv4_listener(const std::vector<platform::InterfaceEntry>& interfaces) {
  OpenSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return fail(kLanNoSocket);
  Q_TRY(reuse_address(socket.fd));
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  bound.sin_port = htons(kLanWorldPort);
  if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) return fail(kLanNoBind);
  ip_mreq request{};
  ::inet_pton(AF_INET, kIpv4LanGroup, &request.imr_multiaddr);
  int joined = 0;
  for (in_addr_t address : ipv4_lan_group_interfaces(interfaces)) {
    request.imr_interface.s_addr = address;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) ++joined;
  }
  if (joined == 0) return fail(kLanNoGroup);
  Q_TRY(non_blocking(socket.fd));
  return socket;
}

Result<OpenSocket> open_ipv6_listener(const std::vector<platform::InterfaceEntry>& interfaces) {
  OpenSocket socket(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return fail(ipv6_lan_fault_text(Ipv6LanFault::socket));
  const int on = 1;
  // Keeps this socket off IPv4 traffic, which the IPv4 socket on the same port receives. It must
  // be set before bind.
  if (::setsockopt(socket.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return fail(last_system_error());
  Q_TRY(reuse_address(socket.fd));
  sockaddr_in6 bound{};
  bound.sin6_family = AF_INET6;
  bound.sin6_addr = in6addr_any;
  bound.sin6_port = htons(kLanWorldPort);
  if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0)
    return fail(ipv6_lan_fault_text(Ipv6LanFault::bind));
  if (join_ipv6_lan_group(socket.fd, kIpv6LanGroup, interfaces) == 0) return fail(kLanNoIpv6Group);
  Q_TRY(non_blocking(socket.fd));
  return socket;
}

}  // namespace

// A moved-from LanCheck has an empty list, so handing the result on does not stop the listeners.
LanCheck::~LanCheck() {
  for (const auto& listener : listeners) listener.abort();
}

Result<std::vector<std::string>> snapshot_interfaces() {
  auto interfaces = platform::list_network_interfaces();
  if (!interfaces) return fail(kLanInterfacesUnreadable);
  std::vector<std::string> texts;
  for (const auto& entry : *interfaces) {
    if (entry.ipv4 ? is_ipv4_loopback(entry.address) : entry.address == "::1") continue;
    texts.push_back(entry.name + ":" + entry.address + ":" +
                    (entry.index ? std::to_string(entry.index) : std::string("None")));
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

Status check_lan_worlds(const LanCheck& check, bool final_round) {
  auto now = snapshot_interfaces();
  if (!now) return fail(now.error());
  if (*now != check.reference) return fail(kLanInterfacesChanged);
  if (!check.scan) return fail(kLanStateUnusable);
  auto record = check.scan->lock();
  if (!record) return fail(kLanStateUnusable);
  auto& ports = (*record)->ports;
  const auto at = check.clock->steady_now();
  // Dropping old entries changes the shared record even though `check` is const. With an age of
  // 5000 ms, a port last heard 4999 ms ago stays and one heard 5000 ms ago goes.
  std::erase_if(ports, [&](const auto& entry) { return at - entry.second >= check.age; });
  if ((*record)->failed) return fail(kLanListenerStopped);
  // The flag outlives the dropping of old ports, so another world heard even once fails every
  // later round on this record.
  if ((*record)->foreign) return fail(kLanOtherWorld);
  for (const auto& [port, heard] : ports)
    if (port != check.port) return fail(kLanOtherWorld);
  if (final_round && !ports.contains(check.port)) return fail(kLanSelectedNotHeard);
  return ok();
}

Result<LanCheck> check_lan_broadcast(NetworkThread& network, const runtime::CancelFlag& cancel, std::uint16_t port,
                                     const LanCheckWaits& waits, std::shared_ptr<Clock> clock) {
  LanCheck check;
  check.port = port;
  check.age = waits.age;
  check.clock = clock;
  // Taken before the list used for joining, so an interface that appears between the two calls
  // shows up as a change in the first round.
  auto reference = snapshot_interfaces();
  if (!reference) return fail(reference.error());
  check.reference = std::move(*reference);
  auto interfaces = platform::list_network_interfaces();
  if (!interfaces) return fail(kLanInterfacesUnreadable);

  std::vector<OpenSocket> sockets;
  auto ipv4 = open_ipv4_listener(*interfaces);
  if (!ipv4) return fail(ipv4.error());
  sockets.push_back(std::move(*ipv4));
  if (has_ipv6_lan_address(*interfaces)) {
    auto ipv6 = open_ipv6_listener(*interfaces);
    if (!ipv6) return fail(ipv6.error());
    sockets.push_back(std::move(*ipv6));
  }
  check.scan = std::make_shared<Guarded<LanWorldScan>>();
  std::vector<int> fds;
  // Ownership leaves OpenSocket only after every socket is open; until then an early return closes
  // those already opened.
  for (auto& socket : sockets) fds.push_back(socket.release());
  check.listeners = watch_lan_broadcasts(network, fds, check.scan, port, clock);

  // Real time sets the length of the wait, while `clock` only dates announcements. A duration of
  // zero goes straight to the final round.
  const auto end = std::chrono::steady_clock::now() + waits.duration;
  while (std::chrono::steady_clock::now() < end) {
    if (runtime::is_cancelled(cancel)) return fail(kToolCancelled);
    Q_TRY(check_lan_worlds(check, false));
    std::this_thread::sleep_for(waits.round);
  }
  Q_TRY(check_lan_worlds(check, true));
  return check;
}

}  // namespace quendari::multiplayer
