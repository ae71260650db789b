#pragma once
// What a join opened towards the host: the network it names, the address the
// game connects to, the transport's handle (none for a direct join) and the
// room's expiry.
#include <cstdint>
#include <optional>
#include <string>

#include "multiplayer/link_handles.hpp"

namespace quendari::multiplayer {

struct JoinLink {
  std::string network;  // "relay", "direct", "p2p" or "terracotta"
  std::string address;
  std::uint64_t expires = 0;
  std::optional<RelayHandle> relay;
  std::optional<P2pHandle> p2p;
  std::optional<TerracottaHandle> terracotta;
};

// "host:port", the host in brackets when it holds a colon (an IPv6 address).
std::string join_address(const std::string& host, std::uint16_t port);

}  // namespace quendari::multiplayer
