/*
 * Checks the adapter filter, the ranking and the once-only direct build against made-up interface
 * lists, and finally the machine's real list. Recorder supplies the sources and notes what gets
 * built; its lambdas capture the recorder itself, so it must outlive them. Tests that build
 * candidates create their own DirectClientCell, which keeps a remembered client or failure from
 * reaching the next test.
 */
#include "update/connection_candidates.hpp"

#include <gtest/gtest.h>

#include "net/download_client.hpp"

namespace quendari::update {
namespace {

using platform::InterfaceEntry;

InterfaceEntry adapter(std::string name, std::string address, bool wireless = false) {
  InterfaceEntry e;
  e.name = std::move(name);
  e.address = std::move(address);
  e.ipv4 = e.address.find(':') == std::string::npos;
  e.up = true;
  e.has_device = true;
  e.wireless = wireless;
  return e;
}

// Counts the clients built and remembers the addresses they bind to.
struct Recorder {
  int direct_builds = 0;
  bool direct_fails = false;
  std::vector<std::string> bound;
  std::optional<std::vector<InterfaceEntry>> interfaces;

  CandidateSources sources() {
    CandidateSources s;
    s.interfaces = [this]() -> Result<std::vector<InterfaceEntry>> {
      // An unset optional stands for a listing that failed, which differs from a listing that
      // succeeded with no entries.
      if (!interfaces) return fail("no list");
      return *interfaces;
    };
    s.build_client = [this](const std::string& local) -> Result<net::Client> {
      // The empty address tells a direct build from a bound one. The count goes up before the
      // simulated failure, so failed attempts are counted too.
      if (local.empty()) {
        ++direct_builds;
        if (direct_fails) return fail("bad");
      } else {
        bound.push_back(local);
      }
      return net::download_client_builder().no_proxy(true).local_address(local).build();
    };
    return s;
  }
};

std::vector<std::string> labels(const std::vector<ConnectionCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.label);
  return out;
}

TEST(ConnectionCandidates, PrefersWirelessAndKeepsListOrderWithinARank) {
  Recorder r;
  DirectClientCell cell;
  // WLAN ranks 0 by its name and wlp3s0 ranks 0 by its wireless flag, while Ethernet ranks 1. The
  // first of the two rank 0 entries wins, hence 192.168.1.6.
  r.interfaces = {adapter("Ethernet", "192.168.1.5"), adapter("WLAN", "192.168.1.6"), adapter("wlp3s0", "10.0.0.7", true)};
  auto list = update_connection_candidates(cell, r.sources());
  EXPECT_EQ(labels(list), (std::vector<std::string>{"直接连接", "物理网卡连接"}));
  EXPECT_EQ(list[1].client.config().local_address, "192.168.1.6");

  // Both adapters rank 1, so the list order decides. The cell is reused, so only the bound client
  // is built anew.
  r.interfaces = {adapter("Ethernet", "192.168.1.5"), adapter("Ethernet 2", "192.168.1.9")};
  update_connection_candidates(cell, r.sources());
  EXPECT_EQ(r.bound.back(), "192.168.1.5");
  // eth0 is matched as a whole name and gets rank 0, overtaking enp3s0 although that is listed
  // first.
  r.interfaces = {adapter("enp3s0", "192.168.1.5"), adapter("eth0", "192.168.1.9")};
  update_connection_candidates(cell, r.sources());
  EXPECT_EQ(r.bound.back(), "192.168.1.9");
}

TEST(ConnectionCandidates, SkipsVirtualLinkLocalDownAndTunnelAdapters) {
  std::vector<InterfaceEntry> refused;
  for (const char* name : {"Tailscale", "vEthernet (Default Switch)", "VMware Network Adapter VMnet8",
                           "Npcap Loopback Adapter", "TAP-Windows Adapter V9", "docker0"})
    refused.push_back(adapter(name, "192.168.5.5"));
  // "wg0" contains none of the virtual name parts, so only the missing device can refuse it.
  InterfaceEntry no_device = adapter("wg0", "10.8.0.2");
  no_device.has_device = false;
  InterfaceEntry down = adapter("Ethernet", "192.168.1.5");
  down.up = false;
  InterfaceEntry ppp = adapter("Ethernet", "192.168.1.5");
  ppp.point_to_point = true;
  for (const auto& e : {no_device, down, ppp, adapter("Ethernet", "169.254.3.4"), adapter("Ethernet", "127.0.0.1"),
                        adapter("Ethernet", "fe80::1"), adapter("Ethernet", "2001:db8::1")})
    refused.push_back(e);
  for (const auto& e : refused) EXPECT_FALSE(is_physical_adapter(e)) << e.name << " " << e.address;
  // One accepted adapter shows that the filter does not simply refuse everything.
  EXPECT_TRUE(is_physical_adapter(adapter("Ethernet", "192.168.1.5")));

  Recorder r;
  DirectClientCell cell;
  // With every entry filtered out, no bound client may even be attempted, which the empty bound
  // list confirms.
  r.interfaces = refused;
  EXPECT_EQ(labels(update_connection_candidates(cell, r.sources())), std::vector<std::string>{"直接连接"});
  EXPECT_TRUE(r.bound.empty());
}

TEST(ConnectionCandidates, AnUnreadableListGivesTheDirectClientAlone) {
  Recorder r;
  DirectClientCell cell;
  // r.interfaces was left unset, so the listing fails; the direct client was added before that and
  // remains.
  EXPECT_EQ(labels(update_connection_candidates(cell, r.sources())), std::vector<std::string>{"直接连接"});
}

TEST(ConnectionCandidates, AFailedDirectBuildIsNeverRetried) {
  Recorder r;
  r.direct_fails = true;
  r.interfaces = {adapter("WLAN", "192.168.1.6")};
  DirectClientCell cell;
  // The first round stores the failure in the cell; the later rounds read it back and still
  // produce the adapter candidate.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(labels(update_connection_candidates(cell, r.sources())), std::vector<std::string>{"物理网卡连接"});
  EXPECT_EQ(r.direct_builds, 1);
  EXPECT_EQ(r.bound.size(), 3u);  // the adapter client is built on every call
}

TEST(NetworkInterfaces, ListsLoopbackAsUpWithoutDevice) {
  auto list = platform::list_network_interfaces();
  ASSERT_TRUE(list) << list.error();
  // This needs a system whose loopback interface is called "lo", as on Linux. The ipv4 condition
  // skips an IPv6 entry of the same name.
  auto lo = std::find_if(list->begin(), list->end(), [](const auto& e) { return e.name == "lo" && e.ipv4; });
  ASSERT_NE(lo, list->end());
  EXPECT_EQ(lo->address, "127.0.0.1");
  EXPECT_TRUE(lo->up);
  EXPECT_FALSE(lo->has_device);
  EXPECT_FALSE(is_physical_adapter(*lo));
}

}  // namespace
}  // namespace quendari::update
