/*
 * Makes a room's first router mapping under a time limit and narrows the detected public IPv6
 * addresses to the chosen one.
 */
#include "multiplayer/p2p_host_setup.hpp"

#include <algorithm>

#include "platform/runtime/limited_work.hpp"

namespace quendari::multiplayer {

Result<PortMapping> first_port_mapping(const platform::upnp::Gateway& gateway, const std::string& local_address,
                                       std::uint16_t local_port, const std::string& description,
                                       std::chrono::milliseconds limit, std::chrono::milliseconds release_limit) {
  // The work gets its own copies of the arguments, since a call abandoned at the limit may still
  // be running after this function has returned.
  auto external = runtime::run_with_limit<Result<std::uint16_t>>(
      [gateway, local_address, local_port, description] {
        return platform::upnp::add_any_port_mapping(gateway, local_address, local_port, description,
                                                    kMappingLeaseSeconds);
      },
      limit);
  // An empty outer optional means the limit passed; the gateway's own refusal is in the inner
  // Result.
  if (!external) return fail("the gateway did not answer in time");
  if (!*external) return fail(external->error());
  return PortMapping(gateway, description, local_address, local_port, **external, release_limit);
}

// Empty when the chosen address was not detected.
std::vector<IpAddress> keep_chosen_ipv6(const std::vector<IpAddress>& detected, const IpAddress& chosen) {
  std::vector<IpAddress> kept;
  std::copy_if(detected.begin(), detected.end(), std::back_inserter(kept),
               [&](const IpAddress& address) { return address == chosen; });
  return kept;
}

}  // namespace quendari::multiplayer
