// The LAN-world announcement listener: what counts as an announcement, the
// shared record fed by real datagrams, a failing socket, and the IPv6 side's
// address and interface choices.
#include "multiplayer/lan_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;

// Title and port go in unescaped and unchecked, so a caller can build malformed payloads as easily
// as good ones: announcement("A", "+") gives [MOTD]A[/MOTD][AD]+[/AD].
std::string announcement(const std::string& title, const std::string& port) {
  return "[MOTD]" + title + "[/MOTD][AD]" + port + "[/AD]";
}

// Binds to loopback with port 0, so the kernel picks a free port, and getsockname then writes that
// port back into address for senders to aim at. The caller owns the returned descriptor.
int bound_udp_socket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return fd;
}

// Polls because the listener records datagrams on another thread. 400 rounds of 5 ms give it about
// two seconds before the answer is no.
template <class Check>
bool lan_eventually(Check check) {
  for (int i = 0; i < 400; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One more look, since the condition may have come true during the final sleep.
  return check();
}

platform::InterfaceEntry lan_entry(const std::string& address, unsigned index) {
  platform::InterfaceEntry entry;
  entry.name = "if" + std::to_string(index);
  entry.address = address;
  // The family is told from the text alone: an IPv6 address contains a colon, a dotted IPv4
  // address does not.
  entry.ipv4 = address.find(':') == std::string::npos;
  entry.index = index;
  return entry;
}

TEST(LanAnnouncement, ParseTable) {
  const std::string lobby = kLobbyTitle;
  // The port may carry one plus sign and must fit 16 bits, so "+25565" and 65535 pass while "++1",
  // " 1" and 65536 do not; 0 passes too. The tags may come in either order. An empty title is
  // refused, and the lobby title only on an exact match. A title that is not valid UTF-8 does not
  // spoil the port.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> table = {
      {announcement("A", "25565"), 25565},
      {announcement(lobby, "25565"), std::nullopt},
      {announcement(lobby + "!", "25565"), 25565},
      {announcement("A", "+25565"), 25565},
      {announcement("A", "-1"), std::nullopt},
      {announcement("A", "65536"), std::nullopt},
      {announcement("A", "65535"), 65535},
      {announcement("A", "0"), 0},
      {announcement("A", " 1"), std::nullopt},
      {announcement("A", "+"), std::nullopt},
      {announcement("A", "++1"), std::nullopt},
      {announcement("", "25565"), std::nullopt},
      {announcement("A", ""), std::nullopt},
      {"[AD]25565[/AD][MOTD]A[/MOTD]", 25565},
      {"[MOTD]A[/MOTD]", std::nullopt},
      {"[MOTD]A[AD]1[/AD]", std::nullopt},
      {std::string("[MOTD]\xff\xfe[/MOTD][AD]4445[/AD]"), 4445},
  };
  for (const auto& [text, port] : table) EXPECT_EQ(announced_port(text), port) << text;
}

TEST(LanListener, RecordsAnnouncedPortsAndForeignOnes) {
  NetworkThread network;
  sockaddr_in address{};
  const int listening = bound_udp_socket(address);
  auto scan = std::make_shared<Guarded<LanWorldScan>>();
  // The last argument is the port that does not count as foreign: 25565 leaves the foreign flag
  // down, and 25570 further on raises it.
  auto tasks = watch_lan_broadcasts(network, {listening}, scan, 25565);
  ASSERT_EQ(tasks.size(), 1u);
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  auto send = [&](const std::string& text) {
    ::sendto(sender, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  };
  // The lobby datagram goes out before the real one to the same socket, so once 25565 has been
  // recorded the missing 40000 means it was skipped, not that it is still on its way.
  send(announcement(kLobbyTitle, "40000"));
  send(announcement("My world", "25565"));
  ASSERT_TRUE(lan_eventually([&] { return (*scan->lock())->ports.contains(25565); }));
  EXPECT_FALSE((*scan->lock())->foreign);
  EXPECT_FALSE((*scan->lock())->ports.contains(40000)) << "the lobby is not a world";
  send(announcement("Other world", "+25570"));
  ASSERT_TRUE(lan_eventually([&] { return (*scan->lock())->foreign; }));
  EXPECT_TRUE((*scan->lock())->ports.contains(25570));
  EXPECT_FALSE((*scan->lock())->failed);
  // Neither the skipped lobby text nor the foreign port ends the task; it listens on until it is
  // aborted below.
  EXPECT_FALSE(tasks[0].finished());
  tasks[0].abort();
  EXPECT_TRUE(tasks[0].wait_finished(2s));
  ::close(sender);
}

TEST(LanListener, ReceiveFailureSetsFailed) {
  NetworkThread network;
  sockaddr_in address{};
  const int listening = bound_udp_socket(address);
  // Connected to a port where nobody listens: the refusal comes back as a
  // receive error on this socket.
  sockaddr_in nobody{};
  // Binding and closing at once yields a loopback port number that was free a moment ago.
  const int unused = bound_udp_socket(nobody);
  ::close(unused);
  // Connecting a UDP socket only fixes its peer, so it succeeds with no listener there. It is
  // needed because the kernel reports a refused datagram to a connected socket; the one-byte send
  // below provokes that refusal.
  ASSERT_EQ(::connect(listening, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody), 0);
  auto scan = std::make_shared<Guarded<LanWorldScan>>();
  auto tasks = watch_lan_broadcasts(network, {listening}, scan, 25565);
  ::send(listening, "x", 1, 0);
  // Nothing aborts the task here, so its end comes from the receive error alone.
  EXPECT_TRUE(tasks[0].wait_finished(5s));
  EXPECT_TRUE((*scan->lock())->failed);
}

TEST(LanIpv6, AddressesAndInterfaces) {
  // Loopback ::1 does not count as a LAN address and neither does IPv4, whereas a link-local fe80
  // address on its own is enough.
  EXPECT_FALSE(has_ipv6_lan_address({lan_entry("127.0.0.1", 1), lan_entry("::1", 1), lan_entry("192.168.1.2", 2)}));
  EXPECT_TRUE(has_ipv6_lan_address({lan_entry("::1", 1), lan_entry("fe80::1", 2)}));
  // Interface 3 has two IPv6 addresses but is listed once. The leading 0, which leaves the choice
  // of interface to the system, is there even for an empty list.
  EXPECT_EQ(ipv6_lan_group_interfaces({lan_entry("fe80::1", 3), lan_entry("2400::7", 3), lan_entry("::1", 1),
                                       lan_entry("192.168.1.2", 2)}),
            (std::vector<unsigned>{0, 3}));
  // Indexes come out ascending whatever the input order: 5 then 3 gives 0, 3, 5.
  EXPECT_EQ(ipv6_lan_group_interfaces({lan_entry("fe80::2", 5), lan_entry("fe80::1", 3)}),
            (std::vector<unsigned>{0, 3, 5}));
  EXPECT_EQ(ipv6_lan_group_interfaces({}), (std::vector<unsigned>{0}));
  EXPECT_EQ(ipv6_lan_fault_text(Ipv6LanFault::socket), "无法完整检查 IPv6 局域网广播，请使用原有点对点或手动直连。");
  EXPECT_EQ(ipv6_lan_fault_text(Ipv6LanFault::bind), "无法监听 IPv6 局域网广播端口，请使用原有点对点或手动直连。");
}

}  // namespace
}  // namespace quendari::multiplayer
