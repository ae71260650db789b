#pragma once
// The machine's network interfaces, one entry per address.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::platform {

struct InterfaceEntry {
  std::string name;     // the interface name, shown to users as it is
  std::string address;  // textual IPv4 or IPv6 address
  bool ipv4 = false;
  bool up = false;              // administratively up and running
  bool point_to_point = false;
  bool has_device = false;      // a device backs it (/sys/class/net/<name>/device)
  bool wireless = false;        // /sys/class/net/<name>/wireless
  unsigned index = 0;           // the interface's index; 0 when unknown
};

// Fails with the system's text when the list cannot be read.
Result<std::vector<InterfaceEntry>> list_network_interfaces();

}  // namespace quendari::platform
