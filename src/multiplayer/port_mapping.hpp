#pragma once
// The guard of one temporary UPnP mapping on the router. Dropping it while it
// is still active, from inside the runtime, starts a short task that deletes
// the mapping; elsewhere nothing is sent and the router's lease (600 s) ends
// it. The host task marks it inactive before deleting the mapping itself, so
// a mapping is never deleted twice.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/upnp/upnp_client.hpp"

namespace quendari::multiplayer {

inline constexpr unsigned kMappingLeaseSeconds = 600;

struct PortMapping {
  platform::upnp::Gateway gateway;
  std::string description;
  std::string local_address;  // the listener's IP address
  std::uint16_t local_port = 0;
  std::uint16_t external_port = 0;
  bool active = true;
  // How long the deletion of a dropped guard may take.
  std::chrono::milliseconds release_limit{4000};

  PortMapping(platform::upnp::Gateway gateway, std::string description, std::string local_address,
              std::uint16_t local_port, std::uint16_t external_port, std::chrono::milliseconds release_limit);
  PortMapping(PortMapping&& other) noexcept;
  PortMapping& operator=(PortMapping&& other) noexcept;
  ~PortMapping();
};

// Deletes the mapping within the limit, whatever the answer; reports nothing.
// Blocks for at most the limit.
void release_port_mapping(const platform::upnp::Gateway& gateway, std::uint16_t external_port,
                          std::chrono::milliseconds limit);

// "Quendari-" and the first 12 of a fresh UUID's 32 hexadecimal digits.
std::string new_mapping_description();

}  // namespace quendari::multiplayer
