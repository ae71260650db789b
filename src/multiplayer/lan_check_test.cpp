// The LAN-world check with real sockets on UDP 4445, inside a network
// namespace of the test's own (loopback with multicast, a private IPv4 and a
// public IPv6 address, and a veth pair), announcements sent by the test to
// both groups.
#include "multiplayer/lan_check.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "multiplayer/tool_install.hpp"
#include "tests/fakes/network_namespace.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;

// Builds the form announced_port reads: "世界" and 51235 give "[MOTD]世界[/MOTD][AD]51235[/AD]".
std::string lan_check_announcement(const std::string& title, std::uint16_t port) {
  return "[MOTD]" + title + "[/MOTD][AD]" + std::to_string(port) + "[/AD]";
}

// Sends announcements to a LAN group from its own thread, every 50 ms from
// `from` until `until` after its start (a single one when they are equal).
class LanCheckAnnouncer {
 public:
  // The thread uses `this` for the stop flag, so the object must stay at one address while it
  // runs; the test below therefore holds announcers through unique_ptr.
  LanCheckAnnouncer(std::string text, bool ipv6, std::chrono::milliseconds from, std::chrono::milliseconds until)
      : thread_([this, text = std::move(text), ipv6, from, until] {
          const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
          sockaddr_storage to{};
          socklen_t length = 0;
          if (ipv6) {
            auto* six = reinterpret_cast<sockaddr_in6*>(&to);
            six->sin6_family = AF_INET6;
            six->sin6_port = htons(kLanWorldPort);
            ::inet_pton(AF_INET6, kIpv6LanGroup, &six->sin6_addr);
            // Loopback does not deliver IPv6 multicast back: out of one end of a veth pair.
            const unsigned out = ::if_nametoindex("lcv0");
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &out, sizeof out);
            length = sizeof *six;
          } else {
            auto* four = reinterpret_cast<sockaddr_in*>(&to);
            four->sin_family = AF_INET;
            four->sin_port = htons(kLanWorldPort);
            ::inet_pton(AF_INET, kIpv4LanGroup, &four->sin_addr);
            length = sizeof *four;
          }
          // `until` counts from here, before the first sleep, so it includes `from`. With 0 and
          // 300 ms, about six datagrams go out.
          const auto start = std::chrono::steady_clock::now();
          std::this_thread::sleep_for(from);
          // Sends before testing the time, which is what makes equal limits give one datagram:
          // with 200 and 200 ms it sends at 200 and finds about 250 ms gone at the test.
          do {
            ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), length);
            std::this_thread::sleep_for(50ms);
          } while (!stop_ && std::chrono::steady_clock::now() - start < until);
          ::close(fd);
        }) {}
  // Neither sleep is interrupted, so the join can wait out what is left of `from` as well as a 50
  // ms pause.
  ~LanCheckAnnouncer() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before the thread, because members are built in this order and the thread reads the
  // flag as soon as it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct LanCheckCase {
  const char* name;
  // Each tuple holds the text, whether it goes out over IPv6, and the `from` and `until` limits.
  std::vector<std::tuple<std::string, bool, std::chrono::milliseconds, std::chrono::milliseconds>> announcers;
  std::string error;  // empty: the check passes
  bool cancel = false;
  bool add_address = false;
};

TEST(LanCheckNamespace, AnnouncementsDecide) {
  // Outside the namespace the test only starts itself again inside one and expects exit status 0.
  // The string repeats the suite and test name, so a rename has to change both.
  if (!quendari::fakes::inside_network_namespace()) {
    EXPECT_EQ(quendari::fakes::rerun_in_network_namespace("LanCheckNamespace.AnnouncementsDecide"), 0);
    return;
  }

  constexpr std::uint16_t selected = 51234;
  const auto world = lan_check_announcement("我的世界", selected);
  const auto other = lan_check_announcement("另一个世界", 40000);
  const auto lobby = lan_check_announcement(kLobbyTitle, 40001);
  // The age is well below the duration, so a world that stops after 300 ms has expired long before
  // the final round at 3000 ms.
  const LanCheckWaits waits{.duration = 3000ms, .round = 50ms, .age = 700ms};
  // Longer than any check here, so these announcers end through their destructor and not by time.
  const auto always = std::chrono::milliseconds(60'000);
  const std::vector<LanCheckCase> cases = {
      {"the selected port keeps coming", {{world, false, 0ms, always}}, ""},
      {"heard over IPv6 only", {{world, true, 0ms, always}}, ""},
      {"the tool's lobby is no world", {{world, false, 0ms, always}, {lobby, false, 0ms, always}}, ""},
      {"another port once", {{world, false, 0ms, always}, {other, false, 200ms, 200ms}}, kLanOtherWorld},
      {"silent at the end", {{world, false, 0ms, 300ms}}, kLanSelectedNotHeard},
      {"never heard", {}, kLanSelectedNotHeard},
      {"an address added meanwhile", {{world, false, 0ms, always}}, kLanInterfacesChanged, false, true},
      {"cancelled", {{world, false, 0ms, always}}, kToolCancelled, true},
  };
  // A veth pair with IPv6 addresses only (no link-local ones arriving later),
  // for the IPv6 group.
  ASSERT_EQ(std::system("ip link add lcv0 type veth peer name lcv1 && ip link set lcv0 addrgenmode none && "
                        "ip link set lcv1 addrgenmode none && ip link set lcv0 up && ip link set lcv1 up && "
                        "ip -6 addr add fd00:77::1/64 dev lcv0 nodad && ip -6 addr add fd00:77::2/64 dev lcv1 nodad"),
            0);
  NetworkThread network;
  int added = 0;
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<LanCheckAnnouncer>> announcers;
    for (const auto& [text, ipv6, from, until] : c.announcers)
      announcers.push_back(std::make_unique<LanCheckAnnouncer>(text, ipv6, from, until));
    auto cancel = runtime::make_cancel_flag();
    // Acts 300 ms into the check, when rounds are already running, so the change has to be caught
    // by a later round. It borrows locals of this iteration and is joined before they go.
    std::thread meddler([&] {
      std::this_thread::sleep_for(300ms);
      if (c.cancel) cancel->store(true);
      // An address on lo still counts as a change, because the snapshot filters by address and not
      // by interface name.
      if (c.add_address) {
        EXPECT_EQ(std::system(("ip addr add 10.78.0." + std::to_string(++added) + "/32 dev lo").c_str()), 0);
      }
    });
    const auto started = std::chrono::steady_clock::now();
    auto check = check_lan_broadcast(network, cancel, selected, waits);
    const auto took = std::chrono::steady_clock::now() - started;
    meddler.join();
    // A pass can only come from the final round, so it takes at least the whole duration.
    if (c.error.empty()) {
      EXPECT_TRUE(check) << c.name << ": " << check.error();
      EXPECT_GE(took, waits.duration) << c.name;
      if (check) {
        // The IPv6 listener is there because the veth pair's fd00:77:: addresses count as IPv6 LAN
        // addresses.
        EXPECT_EQ(check->listeners.size(), 2u) << c.name << ": IPv4 and IPv6";
        EXPECT_TRUE(check_lan_worlds(*check, true)) << c.name << ": still heard after the check";
      }
    } else {
      EXPECT_EQ(check ? std::string("passed") : check.error(), c.error) << c.name;
      // Not having heard the selected port is reported by the final round alone; the other errors
      // end the wait early.
      if (c.error != kLanSelectedNotHeard) {
        EXPECT_LT(took, waits.duration) << c.name << ": at the next round";
      }
    }
  }
}

TEST(LanCheckNamespace, AWorldThatFallsSilentFailsALaterLook) {
  if (!quendari::fakes::inside_network_namespace()) {
    EXPECT_EQ(quendari::fakes::rerun_in_network_namespace("LanCheckNamespace.AWorldThatFallsSilentFailsALaterLook"), 0);
    return;
  }
  constexpr std::uint16_t selected = 51235;
  // Declared before `check`, so it is destroyed after it and is still there when the listeners are
  // aborted.
  NetworkThread network;
  // Lives outside the block below, so the check outlasts the announcer it passed with.
  std::optional<LanCheck> check;
  {
    LanCheckAnnouncer world(lan_check_announcement("世界", selected), false, 0ms, std::chrono::milliseconds(60'000));
    auto passed = check_lan_broadcast(network, runtime::make_cancel_flag(), selected,
                                      {.duration = 500ms, .round = 50ms, .age = 400ms});
    ASSERT_TRUE(passed) << passed.error();
    check.emplace(std::move(*passed));
  }
  // Longer than the 400 ms age, and the announcer has already been joined, so the last
  // announcement has expired by the next look.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(check_lan_worlds(*check, false)) << "a round that is not the last asks for nothing";
  auto final_round = check_lan_worlds(*check, true);
  ASSERT_FALSE(final_round);
  EXPECT_EQ(final_round.error(), kLanSelectedNotHeard);
  { LanCheckAnnouncer stranger(lan_check_announcement("别的", 40002), false, 0ms, 0ms); }
  // The datagram is recorded on the network thread at some later moment, so this polls every 10
  // ms, 500 times at most, and stops at the first failure.
  Status other = ok();
  for (int i = 0; i < 500 && other; ++i) {
    std::this_thread::sleep_for(10ms);
    other = check_lan_worlds(*check, false);
  }
  ASSERT_FALSE(other) << "the listeners kept running after the check";
  EXPECT_EQ(other.error(), kLanOtherWorld);
}

// Needs no namespace: it reads the interfaces of whatever machine runs it, and an empty snapshot
// passes too.
TEST(LanInterfaces, SnapshotLeavesOutLoopbackAndSorts) {
  auto snapshot = snapshot_interfaces();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_TRUE(std::is_sorted(snapshot->begin(), snapshot->end()));
  for (const auto& text : *snapshot) {
    EXPECT_EQ(text.find(":127."), std::string::npos) << text;
    // The first colon is the separator after the name, so "lo:::1:1" would match while
    // "eth0:fe80::1:2" does not.
    EXPECT_EQ(text.find(":::1:"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quendari::multiplayer
