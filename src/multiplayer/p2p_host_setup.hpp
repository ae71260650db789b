#pragma once
// The pieces of a p2p room's network setup that belong to the host task: the
// first router mapping under its time limit, the choice among the detected
// public IPv6 addresses, and the room token (new_room_token, p2p_key.hpp).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "multiplayer/p2p_network.hpp"
#include "multiplayer/port_mapping.hpp"

namespace quendari::multiplayer {

// AddAnyPortMapping for the listener (TCP, lease 600 s, the description), its
// retries included, abandoned after `limit`; the guard of the mapping made.
Result<PortMapping> first_port_mapping(const platform::upnp::Gateway& gateway, const std::string& local_address,
                                       std::uint16_t local_port, const std::string& description,
                                       std::chrono::milliseconds limit, std::chrono::milliseconds release_limit);

// The detected public IPv6 addresses equal to the chosen one.
std::vector<IpAddress> keep_chosen_ipv6(const std::vector<IpAddress>& detected, const IpAddress& chosen);

}  // namespace quendari::multiplayer
