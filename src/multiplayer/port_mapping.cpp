/*
 * Ties a router port mapping to the life of a movable guard and has it deleted when the guard dies
 * still active. A move passes the active flag on and clears it in the source, so only the last
 * owner acts. The destructor does not wait for the router: it starts a runtime task, which calls
 * the blocking release function with the guard's own limit.
 */
#include "multiplayer/port_mapping.hpp"

#include <utility>

#include "core/uuid.hpp"
#include "platform/runtime/limited_work.hpp"
#include "platform/runtime/runtime_thread.hpp"

namespace quendari::multiplayer {

PortMapping::PortMapping(platform::upnp::Gateway gateway_, std::string description_, std::string local_address_,
                         std::uint16_t local_port_, std::uint16_t external_port_,
                         std::chrono::milliseconds release_limit_)
    : gateway(std::move(gateway_)),
      description(std::move(description_)),
      local_address(std::move(local_address_)),
      local_port(local_port_),
      external_port(external_port_),
      release_limit(release_limit_) {}

PortMapping::PortMapping(PortMapping&& other) noexcept
    : gateway(std::move(other.gateway)),
      description(std::move(other.description)),
      local_address(std::move(other.local_address)),
      local_port(other.local_port),
      external_port(other.external_port),
      active(std::exchange(other.active, false)),
      release_limit(other.release_limit) {}

PortMapping& PortMapping::operator=(PortMapping&& other) noexcept {
  if (this != &other) {
    // Moves the old mapping into a local guard, whose destructor releases it at the end of this
    // block; plain assignment would forget it and leave it to its lease.
    PortMapping dropped(std::move(*this));
    gateway = std::move(other.gateway);
    description = std::move(other.description);
    local_address = std::move(other.local_address);
    local_port = other.local_port;
    external_port = other.external_port;
    active = std::exchange(other.active, false);
    release_limit = other.release_limit;
  }
  return *this;
}

PortMapping::~PortMapping() {
  if (!active || !runtime::on_runtime_thread()) return;
  // Captured by value because the guard may be gone when the task runs.
  runtime::spawn([gateway = std::move(gateway), port = external_port, limit = release_limit] {
    release_port_mapping(gateway, port, limit);
  });
}

void release_port_mapping(const platform::upnp::Gateway& gateway, std::uint16_t external_port,
                          std::chrono::milliseconds limit) {
  runtime::run_with_limit<Status>([gateway, external_port] { return platform::upnp::delete_port_mapping(gateway, external_port); },
                                  limit);
}

std::string new_mapping_description() {
  // Twelve digits stop just before the UUID's version digit.
  std::string digits = new_uuid_v4();
  std::erase(digits, '-');
  return "Quendari-" + digits.substr(0, 12);
}

}  // namespace quendari::multiplayer
