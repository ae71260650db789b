/*
 * Builds the alternative clients for update traffic: a direct one that is kept for reuse, then one
 * bound to the address of the best physical adapter. The interface list is filtered by
 * is_physical_adapter and ordered by adapter_preference, and only its front entry is used. A
 * source that fails just leaves its entry out, so the result holds two, one or no candidates.
 */
#include "update/connection_candidates.hpp"

#include <algorithm>
#include <array>

#include "core/unicode_lower.hpp"
#include "net/download_client.hpp"

namespace quendari::update {
namespace {

// Names of virtual, tunnel and loopback adapters.
constexpr std::array<std::string_view, 11> kVirtualNameParts = {
    "tun", "tap", "veth", "vmnet", "bridge", "docker", "virtual", "vethernet", "tailscale", "wireguard", "loopback"};

// The cell is allocated once and never deleted, so it stays usable while other static objects are
// destroyed at process end.
DirectClientCell& process_direct_cell() {
  static auto* cell = new DirectClientCell();
  return *cell;
}

}  // namespace

std::vector<ConnectionCandidate> update_connection_candidates(DirectClientCell& cell, const CandidateSources& sources) {
  std::vector<ConnectionCandidate> list;
  if (auto direct = cell.get(sources)) list.push_back({kDirectLabel, *direct});
  auto entries = sources.interfaces();
  if (!entries) return list;
  std::vector<platform::InterfaceEntry> kept;
  std::copy_if(entries->begin(), entries->end(), std::back_inserter(kept), is_physical_adapter);
  // The sort must be stable: adapters of equal rank keep their listed order, so of two rank 1
  // adapters the first listed is used.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return adapter_preference(a) < adapter_preference(b);
  });
  if (kept.empty()) return list;
  if (auto bound = sources.build_client(kept.front().address)) list.push_back({kAdapterLabel, *bound});
  return list;
}

bool is_physical_adapter(const platform::InterfaceEntry& entry) {
  if (!entry.ipv4 || entry.address.starts_with("127.") || entry.address.starts_with("169.254.")) return false;
  if (entry.point_to_point || !entry.up || !entry.has_device) return false;
  const std::string name = unicode_lower(entry.name);
  // A part may match anywhere in the lowered name: "VMware Network Adapter VMnet8" is refused
  // because it contains "vmnet".
  return std::none_of(kVirtualNameParts.begin(), kVirtualNameParts.end(),
                      [&](std::string_view part) { return name.find(part) != std::string::npos; });
}

int adapter_preference(const platform::InterfaceEntry& entry) {
  const std::string name = unicode_lower(entry.name);
  const bool preferred = entry.wireless || name == "eth0" || name == "en0" ||
                         name.find("wi-fi") != std::string::npos || name.find("wlan") != std::string::npos;
  return preferred ? 0 : 1;
}

Result<net::Client> DirectClientCell::get(const CandidateSources& sources) {
  // A failed build is stored like a successful one and counts as done, so later callers get the
  // same error and their own sources are not consulted.
  std::call_once(once_, [&] { outcome_ = sources.build_client(""); });
  return *outcome_;
}

CandidateSources default_candidate_sources() {
  CandidateSources sources;
  sources.build_client = [](const std::string& local_address) {
    auto builder = net::download_client_builder();
    builder.no_proxy(true);
    // An empty address means no binding; DirectClientCell::get asks for its client that way.
    if (!local_address.empty()) builder.local_address(local_address);
    return builder.build();
  };
  return sources;
}

std::vector<ConnectionCandidate> update_connection_candidates() {
  return update_connection_candidates(process_direct_cell(), default_candidate_sources());
}

}  // namespace quendari::update
