#pragma once
// The local gateway's UPnP client: the search, the gateway's record, its
// external address and TCP port mappings. Every call blocks (SSDP waits, the
// description download, SOAP requests); callers run them on a blocking worker
// under their own limits.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quendari::platform::upnp {

// A gateway as the search found it.
struct Gateway {
  std::string root_description;  // address of its root description
  std::string control_url;       // control address of its WAN connection service
  std::string service_type;
  // The router's own address: the host of the control address.
  std::string address() const;
  bool operator==(const Gateway&) const = default;
};

// The search from one local IPv4 address ("0.0.0.0": the system's choice),
// waiting `wait` for answers to the SSDP multicast; none when no gateway answered.
std::optional<Gateway> search_gateway(const std::string& local_address, std::chrono::milliseconds wait);
// The gateway whose root description is at `url`, without any search.
std::optional<Gateway> gateway_from_root_description(const std::string& url);

// GetExternalIPAddress: the address text, or why there is none.
Result<std::string> external_address(const Gateway& gateway);

// A temporary TCP mapping to (internal_address, internal_port): AddAnyPortMapping
// where the gateway has it, else AddPortMapping on random external ports,
// retried while they conflict. Answers the external port. A lease of 0
// (permanent) is refused without asking the gateway.
Result<std::uint16_t> add_any_port_mapping(const Gateway& gateway, const std::string& internal_address,
                                           std::uint16_t internal_port, const std::string& description,
                                           unsigned lease_seconds);
// AddPortMapping for TCP on a given external port; the same lease rule.
Status add_port_mapping(const Gateway& gateway, std::uint16_t external_port, const std::string& internal_address,
                        std::uint16_t internal_port, const std::string& description, unsigned lease_seconds);
// DeletePortMapping for TCP on the external port, without a remote host.
Status delete_port_mapping(const Gateway& gateway, std::uint16_t external_port);

}  // namespace quendari::platform::upnp
