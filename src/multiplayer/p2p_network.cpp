/*
 * Works out how this machine can be reached and turns the answer into the p2p_network report.
 * Interface entries are filtered to usable addresses; the first IPv4 ones become the starting
 * points of parallel gateway searches, and the gateway found is asked for its external address.
 * The outcome is cached in the probe, whose mutex must be held while the cache is read or
 * replaced. The report itself is built from plain values without touching the network.
 */
#include "multiplayer/p2p_network.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>

#include <nlohmann/json.hpp>

#include "multiplayer/multiplayer_state.hpp"
#include "platform/runtime/limited_work.hpp"

namespace quendari::multiplayer {
namespace {

// Written in lower case because refused_name lowers the interface name before comparing. As
// prefixes they also cover numbered or longer names: "tun" refuses "tun0", and "vethernet" refuses
// "vEthernet (Default Switch)".
constexpr std::array<const char*, 7> kRefusedPrefixes = {"utun", "tun", "tap", "tailscale", "vmnet", "vethernet",
                                                         "loopback"};

// The base is in host byte order with the bits after the prefix zero; with any of them set,
// in_range could not match.
struct Range4 {
  std::uint32_t base;
  int bits;
};
constexpr std::array<Range4, 13> kNonPublic4 = {{
    {0x00000000, 8},   // this network
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0000200, 24},  // documentation
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation
    {0xCB007100, 24},  // documentation
    {0xE0000000, 3},   // multicast, reserved, broadcast
}};

bool in_range(std::uint32_t value, const Range4& range) {
  const std::uint32_t mask = range.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - range.bits);
  return (value & mask) == range.base;
}

// Compares whole bytes first, then the remaining high bits of the last one. For 23 bits the third
// byte has 7 left, mask 0xFE, so 0x00 and 0x01 match while 0x02 does not. The prefix must list
// enough bytes for `bits`, as bytes it lacks are not compared.
bool prefix_matches(const std::array<unsigned char, 16>& bytes, std::initializer_list<unsigned char> prefix, int bits) {
  int index = 0;
  for (unsigned char byte : prefix) {
    const int left = bits - index * 8;
    if (left <= 0) break;
    const unsigned char mask = left >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - left));
    if ((bytes[index] & mask) != (byte & mask)) return false;
    ++index;
  }
  return true;
}

bool refused_name(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return std::any_of(kRefusedPrefixes.begin(), kRefusedPrefixes.end(),
                     [&](const char* prefix) { return lower.starts_with(prefix); });
}

// The searches of one probe run together; the first gateway wins.
std::optional<platform::upnp::Gateway> search_from(P2pProbe& probe, const std::vector<std::string>& locals,
                                                   const Timeouts& timeouts) {
  if (probe.root_description) {
    auto url = *probe.root_description;
    auto found = runtime::run_with_limit<std::optional<platform::upnp::Gateway>>(
        [url] { return platform::upnp::gateway_from_root_description(url); }, timeouts.upnp_search);
    // A passed limit and a description that gives no gateway both end as no gateway.
    return found ? *found : std::nullopt;
  }
  // Held by shared_ptr because this function returns at the first winner or at the limit, while
  // slower searches go on and still write here. For the same reason each search copies the
  // function and its address instead of referring to the probe.
  struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ended = 0;
    std::optional<platform::upnp::Gateway> winner;
  };
  auto race = std::make_shared<Race>();
  for (const auto& local : locals) {
    runtime::spawn_blocking([race, search = probe.search, local, wait = timeouts.upnp_search_wait] {
      std::optional<platform::upnp::Gateway> found;
      // A search that throws counts as ended without a gateway; otherwise `ended` would never
      // reach the number of searches and the wait would last to its limit.
      try {
        found = search(local, wait);
      } catch (...) {
      }
      {
        std::lock_guard lock(race->mutex);
        ++race->ended;
        if (found && !race->winner) race->winner = std::move(found);
      }
      race->changed.notify_all();
    });
  }
  std::unique_lock lock(race->mutex);
  // Wakes for the first winner, for the end of all searches, or at the time limit, whichever comes
  // first. The winner is then copied while the lock is still held.
  race->changed.wait_for(lock, timeouts.upnp_search, [&] { return race->winner || race->ended == locals.size(); });
  return race->winner;
}

}  // namespace

bool is_public_address(const IpAddress& address) {
  if (address.is_v4()) {
    const auto value = address.to_v4().to_uint();
    return std::none_of(kNonPublic4.begin(), kNonPublic4.end(), [&](const Range4& r) { return in_range(value, r); });
  }
  const auto bytes = address.to_v6().to_bytes();
  // Only 2000::/3 can be public: the mask 0xE0 accepts first bytes 0x20 to 0x3F. The two tests
  // after it take out 2001::/23 and the documentation range 2001:db8::/32.
  if (!prefix_matches(bytes, {0x20}, 3)) return false;
  if (prefix_matches(bytes, {0x20, 0x01, 0x00}, 23)) return false;
  if (prefix_matches(bytes, {0x20, 0x01, 0x0d, 0xb8}, 32)) return false;
  return true;
}

std::vector<IpAddress> usable_addresses(const std::vector<platform::InterfaceEntry>& interfaces) {
  std::vector<IpAddress> out;
  for (const auto& entry : interfaces) {
    if (refused_name(entry.name)) continue;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(entry.address, ec);
    if (ec) continue;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) continue;
    if (std::find(out.begin(), out.end(), address) != out.end()) continue;
    if (address.is_v4()) {
      const auto value = address.to_v4().to_uint();
      if (value == 0 || (value >> 24) == 127 || (value >> 16) == 0xA9FE) continue;
    } else {
      // The scope of a link-local address is dropped when compared: the
      // public test refuses those anyway.
      if (address.is_unspecified() || address.is_loopback() || !is_public_address(address)) continue;
    }
    out.push_back(address);
  }
  if (out.size() > kMostUsableAddresses) out.resize(kMostUsableAddresses);
  return out;
}

std::vector<IpAddress> P2pProbe::addresses() {
  // An unset function is treated like a failed listing: both give an empty list.
  auto list = interfaces ? interfaces() : Result<std::vector<platform::InterfaceEntry>>(fail(""));
  if (!list) return {};
  return usable_addresses(*list);
}

ProbeResult probe_p2p_network(P2pProbe& probe, const Timeouts& timeouts, const Clock& clock) {
  // A second caller waits here for the running probe and then finds its result in the cache. The
  // time is read after the lock, so that wait counts towards the cache's age.
  std::lock_guard lock(probe.mutex);
  const auto now = clock.steady_now();
  if (probe.cached) {
    const auto kept = probe.cached->gateway ? kProbeKeptWithGateway : kProbeKeptWithoutGateway;
    // The age is cut to whole seconds: 14.9 s counts as 14 and is still served without a gateway,
    // 15 s starts a new search.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - probe.cached_at) < kept) return *probe.cached;
  }
  std::vector<std::string> locals;
  for (const auto& address : probe.addresses()) {
    if (!address.is_v4()) continue;
    if (locals.size() == kMostSearchAddresses) break;
    locals.push_back(address.to_string());
  }
  // Without a usable IPv4 address one search still runs, from the unspecified address.
  if (locals.empty()) locals.push_back("0.0.0.0");

  ProbeResult result;
  result.gateway = search_from(probe, locals, timeouts);
  if (result.gateway) {
    auto gateway = *result.gateway;
    auto external = runtime::run_with_limit<Result<std::string>>(
        [gateway] { return platform::upnp::external_address(gateway); }, timeouts.upnp_external_address);
    // A timeout, a refusal or text that is no address leaves only `external` absent; the gateway
    // is kept and still reported as available.
    if (external && *external) {
      boost::system::error_code ec;
      auto address = boost::asio::ip::make_address(**external, ec);
      if (!ec) result.external = address;
    }
  }
  probe.cached = result;
  // Read again after the search, so the keeping time starts when the answer is complete, not when
  // the search began.
  probe.cached_at = clock.steady_now();
  return result;
}

nlohmann::ordered_json p2p_network_report(const std::vector<IpAddress>& addresses, const ProbeResult& probe) {
  auto local = nlohmann::ordered_json::array();
  auto public_ipv6 = nlohmann::ordered_json::array();
  for (const auto& address : addresses) {
    // Every IPv4 address is listed as local, a public one included; an IPv6 address that is not
    // public is left out of both lists.
    if (address.is_v4()) local.push_back(address.to_string());
    else if (is_public_address(address)) public_ipv6.push_back(address.to_string());
  }
  const bool external_public = probe.external && is_public_address(*probe.external);
  // The first condition that holds decides. A public IPv6 address therefore outranks the note
  // about a gateway with a private external address.
  const char* note = external_public          ? kNotePublicGateway
                     : !public_ipv6.empty()   ? kNotePublicIpv6
                     : !probe.external        ? kNoteNothingFound
                                              : kNoteBehindNat;
  nlohmann::ordered_json report;
  report["local_addresses"] = std::move(local);
  report["public_ipv6"] = std::move(public_ipv6);
  report["upnp_available"] = probe.gateway.has_value();
  report["external_ip"] = probe.external ? nlohmann::ordered_json(probe.external->to_string()) : nullptr;
  report["external_ip_public"] = external_public;
  report["note"] = note;
  return report;
}

Result<nlohmann::ordered_json> p2p_network_command(state::AppContext& ctx, const nlohmann::json&) {
  auto mp = ctx.app.state<Multiplayer>();
  P2pProbe unregistered;
  // Without a registered Multiplayer a temporary probe takes its place, and its cache ends with
  // this call. The reference is needed because a probe holds a mutex and cannot be copied.
  P2pProbe& own = mp ? mp->probe : unregistered;
  const Timeouts timeouts = ctx.state ? ctx.state->timeouts : Timeouts{};
  const auto clock = ctx.state ? ctx.state->clock : system_clock();
  // Listed afresh on each call, while the gateway part may come from the cache.
  auto addresses = own.addresses();
  auto probe = probe_p2p_network(own, timeouts, *clock);
  return p2p_network_report(addresses, probe);
}

}  // namespace quendari::multiplayer
