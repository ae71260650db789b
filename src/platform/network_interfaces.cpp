/*
 * Walks the list from getifaddrs and makes one entry for each IPv4 or IPv6 address, so an
 * interface with several addresses appears several times and one without is left out. Flags come
 * from the list itself, while the device and wireless marks are looked up in sysfs by name.
 */
#include "platform/network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <memory>

#include "core/system_error.hpp"

namespace quendari::platform {
namespace {

// Only existence counts; any stat failure reads as absent.
bool sysfs_has(const std::string& name, const char* entry) {
  struct stat st {};
  return ::stat(("/sys/class/net/" + name + "/" + entry).c_str(), &st) == 0;
}

}  // namespace

Result<std::vector<InterfaceEntry>> list_network_interfaces() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return fail(last_system_error());
  // Frees the whole list on every way out, so names and addresses must be copied into the entry.
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);
  std::vector<InterfaceEntry> entries;
  for (const ifaddrs* item = raw; item; item = item->ifa_next) {
    // getifaddrs may list an interface with a null address.
    if (!item->ifa_addr || !item->ifa_name) continue;
    const int family = item->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(item->ifa_addr)->sin6_addr);
    if (!::inet_ntop(family, address, text, sizeof text)) continue;
    InterfaceEntry entry;
    entry.name = item->ifa_name;
    entry.address = text;
    entry.ipv4 = family == AF_INET;
    // IFF_UP alone is not enough: an enabled interface without a link lacks IFF_RUNNING.
    entry.up = (item->ifa_flags & IFF_UP) && (item->ifa_flags & IFF_RUNNING);
    entry.point_to_point = item->ifa_flags & IFF_POINTOPOINT;
    entry.has_device = sysfs_has(entry.name, "device");
    entry.wireless = sysfs_has(entry.name, "wireless");
    // Gives 0 if the interface has vanished since the list was taken.
    entry.index = ::if_nametoindex(item->ifa_name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace quendari::platform
