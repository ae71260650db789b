// The peer-to-peer network report: which addresses count as public and
// usable, the probe's cache and searches, the advice notes, the command, and
// one real SSDP search inside a network namespace of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/p2p_network.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_gateway.hpp"
#include "tests/fakes/manual_clock.hpp"
#include "tests/fakes/network_namespace.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using quendari::fakes::FakeGateway;
using quendari::fakes::ManualClock;

// Throws on malformed text, so a typing error in a test address fails the test.
IpAddress ip(const std::string& text) { return boost::asio::ip::make_address(text); }

// usable_addresses reads only the name and the address; the other fields complete the entry.
platform::InterfaceEntry iface(const std::string& name, const std::string& address, unsigned index = 2) {
  platform::InterfaceEntry entry;
  entry.name = name;
  entry.address = address;
  entry.ipv4 = address.find(':') == std::string::npos;
  entry.up = true;
  entry.index = index;
  return entry;
}

TEST(P2pNetworkAddresses, PublicAddressTable) {
  const std::vector<std::pair<std::string, bool>> table = {
      {"100.64.5.6", false},    {"100.128.0.1", true}, {"172.32.0.1", true}, {"172.31.255.255", false},
      {"203.0.113.7", false},   {"2001:db8::1", false}, {"2001:0:1::1", false}, {"2001:200::1", true},
      {"2400::1", true},        {"3fff::1", true},     {"fe80::1", false},   {"fd00::1", false},
      {"8.8.8.8", true},        {"192.168.1.10", false}, {"224.0.0.1", false}, {"255.255.255.255", false},
      {"198.19.255.255", false}, {"198.20.0.1", true},  {"0.0.0.0", false},   {"4000::1", false},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(is_public_address(ip(text)), expected) << text;
}

TEST(P2pNetworkAddresses, UsableAddressesLeaveOutVirtualLocalAndRepeatedOnes) {
  std::vector<platform::InterfaceEntry> list = {
      iface("lo", "127.0.0.1"),
      iface("lo", "::1"),
      iface("vEthernet (Default Switch)", "172.20.0.1"),
      iface("Tailscale", "100.100.1.2"),
      iface("tun0", "10.8.0.2"),
      iface("eth0", "192.168.1.10"),
      iface("eth0", "169.254.3.4"),
      iface("eth0", "fe80::1"),
      iface("eth0", "fd00::1"),
      iface("eth0", "2400::5"),
      iface("wlan0", "192.168.1.10"),
      iface("wlan0", "0.0.0.0"),
  };
  auto usable = usable_addresses(list);
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_EQ(usable[0], ip("192.168.1.10"));
  EXPECT_EQ(usable[1], ip("2400::5"));

  std::vector<platform::InterfaceEntry> many;
  // Twenty distinct addresses against the limit of 16: the first sixteen stay, in their order, so
  // the last one kept ends in 16.
  for (int i = 1; i <= 20; ++i) many.push_back(iface("eth" + std::to_string(i), "192.168.7." + std::to_string(i)));
  auto first = usable_addresses(many);
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(first.back(), ip("192.168.7.16"));
}

TEST(P2pNetworkAddresses, ReportKeysAndNotes) {
  const std::vector<IpAddress> lan = {ip("192.168.1.10")};
  const std::vector<IpAddress> lan_and_v6 = {ip("192.168.1.10"), ip("2400::5")};
  // Never contacted: the report only asks whether a gateway is present.
  const platform::upnp::Gateway router{"http://192.168.1.1/root.xml", "http://192.168.1.1/ctl", "urn:x:1"};
  struct Case {
    std::vector<IpAddress> addresses;
    ProbeResult probe;
    std::string note;
  };
  // One case for each note. The second has both a public IPv6 address and a gateway whose external
  // address is not public, which shows that the IPv6 note comes first.
  const std::vector<Case> cases = {
      {lan, {router, ip("8.8.4.4")}, "已发现公网 IPv4 网关，开始联机时会尝试临时端口映射。"},
      {lan_and_v6, {router, ip("100.64.1.2")}, "已发现公网 IPv6，好友也需具备 IPv6。防火墙是否放行将在加入时检测。"},
      {lan, {std::nullopt, std::nullopt},
       "暂未发现可用的公网入口。可开启路由器 UPnP、申请公网地址，或使用已有组网的手动直连。"},
      {lan, {router, ip("203.0.113.7")},
       "网关外侧仍是内网地址，可能处于运营商 NAT 或双重路由；自动映射不能穿透上层网络。"},
  };
  for (const auto& c : cases) EXPECT_EQ(p2p_network_report(c.addresses, c.probe)["note"], c.note);

  auto report = p2p_network_report(lan_and_v6, {router, ip("203.0.113.7")});
  // Comparing the dumped text also fixes the order of the keys, which a comparison of JSON values
  // by key would not show.
  EXPECT_EQ(report.dump(),
            R"({"local_addresses":["192.168.1.10"],"public_ipv6":["2400::5"],"upnp_available":true,)"
            R"("external_ip":"203.0.113.7","external_ip_public":false,"note":"已发现公网 IPv6，好友也需具备 IPv6。防火墙是否放行将在加入时检测。"})");
  EXPECT_EQ(p2p_network_report(lan, {router, std::nullopt})["external_ip"], nullptr);
}

// A probe whose searches are counted and answered by the test.
class P2pProbeCache : public ::testing::Test {
 protected:
  P2pProbeCache() {
    timeouts.upnp_search = 2s;
    // The lambdas read `machine` and `answer` when called, so a test can change either between two
    // probes.
    probe.interfaces = [this]() -> Result<std::vector<platform::InterfaceEntry>> { return machine; };
    probe.search = [this](const std::string& local, std::chrono::milliseconds wait) {
      // One probe runs its searches on several threads at once, so the list needs the lock.
      std::lock_guard lock(mutex);
      searched_from.push_back(local);
      EXPECT_EQ(wait, timeouts.upnp_search_wait);
      return answer;
    };
  }
  std::size_t searches() {
    std::lock_guard lock(mutex);
    return searched_from.size();
  }

  std::mutex mutex;
  std::vector<std::string> searched_from;
  std::optional<platform::upnp::Gateway> answer;
  std::vector<platform::InterfaceEntry> machine = {iface("eth0", "192.168.1.10")};
  Timeouts timeouts;
  ManualClock clock;
  P2pProbe probe;
};

// At 14 s the cached answer is served; the next second makes the age 15, which is no longer below
// the limit, and a second search runs.
TEST_F(P2pProbeCache, WithoutAGatewayOneSearchPer15Seconds) {
  probe_p2p_network(probe, timeouts, clock);
  clock.advance(14s);
  probe_p2p_network(probe, timeouts, clock);
  EXPECT_EQ(searches(), 1u);
  clock.advance(1s);
  probe_p2p_network(probe, timeouts, clock);
  EXPECT_EQ(searches(), 2u);
}

TEST_F(P2pProbeCache, WithAGatewayOneSearchPer120Seconds) {
  FakeGateway router;
  // The stub hands out this gateway, but its external address is then fetched from the fake router
  // for real.
  answer = platform::upnp::gateway_from_root_description(router.root_description_url());
  auto first = probe_p2p_network(probe, timeouts, clock);
  ASSERT_TRUE(first.gateway);
  EXPECT_EQ(first.external, ip("203.0.113.7"));
  // Far past the 15 s that apply without a gateway, so an unchanged count shows that the longer
  // keeping time is used.
  clock.advance(119s);
  probe_p2p_network(probe, timeouts, clock);
  EXPECT_EQ(searches(), 1u);
  clock.advance(1s);
  probe_p2p_network(probe, timeouts, clock);
  EXPECT_EQ(searches(), 2u);
}

// Eight IPv4 addresses exceed the limit of six, and the IPv6 address must not be searched from.
TEST_F(P2pProbeCache, SearchesFromTheFirstSixIpv4AddressesOr0000) {
  machine.clear();
  for (int i = 1; i <= 8; ++i) machine.push_back(iface("eth" + std::to_string(i), "10.0.0." + std::to_string(i)));
  machine.push_back(iface("eth0", "2400::5"));
  probe_p2p_network(probe, timeouts, clock);
  {
    std::lock_guard lock(mutex);
    // The searches run in parallel and record themselves in no fixed order.
    std::sort(searched_from.begin(), searched_from.end());
    EXPECT_EQ(searched_from,
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}));
    // The block ends the lock before the next probe: its search takes the same mutex and would
    // otherwise wait for this test until the search limit.
    searched_from.clear();
  }
  machine = {iface("eth0", "2400::5")};
  // Lets the cached answer without a gateway expire; otherwise the changed machine would not be
  // looked at for a search.
  clock.advance(15s);
  probe_p2p_network(probe, timeouts, clock);
  std::lock_guard lock(mutex);
  EXPECT_EQ(searched_from, std::vector<std::string>{"0.0.0.0"});
}

// A gateway that gives no usable external address still counts as available, while the address is
// reported as null and not public.
TEST_F(P2pProbeCache, GatewayWithoutExternalAddress) {
  FakeGateway router;
  router.set_external_address("");
  answer = platform::upnp::gateway_from_root_description(router.root_description_url());
  auto result = probe_p2p_network(probe, timeouts, clock);
  auto report = p2p_network_report(probe.addresses(), result);
  EXPECT_EQ(report["upnp_available"], true);
  EXPECT_EQ(report["external_ip"], nullptr);
  EXPECT_EQ(report["external_ip_public"], false);
}

TEST(P2pNetworkCommand, AnswersThroughTheDispatcher) {
  quendari::fakes::CommandFixture f;
  FakeGateway router;
  // The command uses the probe of the registered Multiplayer, so the seams set here reach it
  // through the dispatcher.
  auto mp = f.app->state<Multiplayer>();
  ASSERT_TRUE(mp);
  mp->probe.interfaces = []() -> Result<std::vector<platform::InterfaceEntry>> {
    return std::vector<platform::InterfaceEntry>{iface("eth0", "192.168.1.10"), iface("eth0", "2400::5")};
  };
  // Skips the search; only the description and the external address are asked of the fake router.
  mp->probe.root_description = router.root_description_url();
  // Set before the call, because the probe would keep an earlier answer. The address is public, so
  // the gateway note wins although a public IPv6 address is present too.
  router.set_external_address("8.8.4.4");
  auto answer = f.call("p2p_network");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"local_addresses":["192.168.1.10"],"public_ipv6":["2400::5"],"upnp_available":true,)"
            R"("external_ip":"8.8.4.4","external_ip_public":true,"note":"已发现公网 IPv4 网关，开始联机时会尝试临时端口映射。"})");
}

TEST(P2pNetworkNamespace, RealSsdpSearchFindsTheGateway) {
  // Outside the namespace the test only starts itself again inside one and expects exit code 0;
  // the second run skips this branch and does the real work. The name passed must stay equal to
  // this test's suite and name.
  if (!quendari::fakes::inside_network_namespace()) {
    EXPECT_EQ(quendari::fakes::rerun_in_network_namespace("P2pNetworkNamespace.RealSsdpSearchFindsTheGateway"), 0);
    return;
  }
  FakeGateway router(quendari::fakes::kNamespaceAddress);
  // Must be switched on before the probe, which sends its searches straight away.
  router.answer_searches();
  P2pProbe probe;  // the namespace's own interfaces and the real search
  ManualClock clock;
  auto result = probe_p2p_network(probe, Timeouts{}, clock);
  ASSERT_TRUE(result.gateway);
  EXPECT_EQ(result.gateway->root_description, router.root_description_url());
  EXPECT_EQ(result.external, ip("203.0.113.7"));
  // At least one, as the number of searches depends on the addresses found in the namespace.
  EXPECT_GE(router.searches_answered(), 1u);
}

}  // namespace
}  // namespace quendari::multiplayer
