/*
 * Finds a UPnP gateway through miniupnpc, asks it for its outside address, and adds or removes TCP
 * port mappings. A network search or a known description URL gives a Gateway, whose strings are
 * copied out of the library's structures. The later calls need just its control URL and service
 * type, so no state is kept between them. A search without a result comes back empty, while a
 * refused command comes back as a failure with the UPnP code in its text.
 */
#include "platform/upnp/upnp_client.hpp"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <cstdlib>
#include <memory>
#include <random>

#include <fmt/format.h>

namespace quendari::platform::upnp {
namespace {

// After 401 or 602 add_any_port_mapping picks ports itself, and after 718 it tries another port.
constexpr int kInvalidAction = 401;
constexpr int kOptionalActionNotImplemented = 602;
constexpr int kConflictInMappingEntry = 718;
// Random external ports tried when the gateway lacks AddAnyPortMapping.
constexpr int kRandomPortTries = 8;
// Lets the multicast search pass two hops.
constexpr unsigned char kSearchTtl = 2;

std::string upnp_error_text(int code) {
  // The library returns null for a code it has no text for; the number is then shown alone.
  const char* text = strupnperror(code);
  return text ? fmt::format("UPnP error {} ({})", code, text) : fmt::format("UPnP error {}", code);
}

// The record of a found gateway; miniupnpc's structures freed either way.
std::optional<Gateway> take_gateway(UPNPUrls& urls, IGDdatas& data) {
  std::optional<Gateway> gateway;
  // Commands need both the control URL and the service type, so a device without either is no
  // gateway. The strings must be copied before the structures are freed below.
  if (urls.controlURL && *urls.controlURL && *data.first.servicetype)
    gateway = Gateway{urls.rootdescURL ? urls.rootdescURL : "", urls.controlURL, data.first.servicetype};
  FreeUPNPUrls(&urls);
  return gateway;
}

// A type that ends in "WANIPConnection:1" gives false, one that ends in "WANIPConnection:2" gives
// true.
bool has_add_any(const Gateway& gateway) {
  // AddAnyPortMapping came with the second version of the WAN IP connection service.
  return !gateway.service_type.ends_with(":1");
}

Status refuse_permanent(unsigned lease_seconds) {
  // UPnP takes a lease of 0 as one that does not expire, so such a mapping would outlive the
  // program.
  if (lease_seconds == 0) return fail("a permanent port mapping is never requested");
  return ok();
}

}  // namespace

std::string Gateway::address() const {
  // Cuts the host out of the control URL. For host "gw", port 5000 and path "/ctl", the scheme
  // goes first, then the path, which leaves "gw:5000", then the port. A URL without a scheme gives
  // an empty string.
  std::string_view url = control_url;
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find('/'));
  // An IPv6 host has colons of its own, so it is cut at the brackets: with the closing one at
  // position 6, the five characters from position 1 are taken.
  if (url.starts_with('[')) return std::string(url.substr(1, url.find(']') - 1));
  // Without a port rfind finds nothing and the whole host is kept.
  return std::string(url.substr(0, url.rfind(':')));
}

std::optional<Gateway> search_gateway(const std::string& local_address, std::chrono::milliseconds wait) {
  int error = 0;
  // A null pointer leaves the choice of interface to the library.
  const char* bind_to = local_address == "0.0.0.0" ? nullptr : local_address.c_str();
  // miniupnpc has a single answer wait; the search's own wait is that one.
  std::unique_ptr<UPNPDev, decltype(&freeUPNPDevlist)> devices(
      upnpDiscover(static_cast<int>(wait.count()), bind_to, nullptr, UPNP_LOCAL_PORT_ANY, 0, kSearchTtl, &error),
      &freeUPNPDevlist);
  if (!devices) return std::nullopt;
  UPNPUrls urls{};
  IGDdatas data{};
  char lan_address[64] = {};
  // 1: a connected gateway; 2: a gateway that says it is not connected (or
  // whose outside address is private); both are gateways to report.
  const int found = UPNP_GetValidIGD(devices.get(), &urls, &data, lan_address, sizeof lan_address);
  if (found != 1 && found != 2) {
    // Other non-zero results can come with URLs already filled in, which have to be freed here; 0
    // means that nothing was found.
    if (found != 0) FreeUPNPUrls(&urls);
    return std::nullopt;
  }
  return take_gateway(urls, data);
}

std::optional<Gateway> gateway_from_root_description(const std::string& url) {
  UPNPUrls urls{};
  IGDdatas data{};
  char lan_address[64] = {};
  // Reads the description straight from the URL, without a multicast search; 1 is the library's
  // success.
  if (UPNP_GetIGDFromUrl(url.c_str(), &urls, &data, lan_address, sizeof lan_address) != 1) return std::nullopt;
  return take_gateway(urls, data);
}

Result<std::string> external_address(const Gateway& gateway) {
  char address[64] = {};
  const int code = UPNP_GetExternalIPAddress(gateway.control_url.c_str(), gateway.service_type.c_str(), address);
  if (code != UPNPCOMMAND_SUCCESS) return fail(upnp_error_text(code));
  // A gateway can answer with success and an empty address, which is of no use to the caller.
  if (!*address) return fail("the gateway has no external address");
  return std::string(address);
}

Status add_port_mapping(const Gateway& gateway, std::uint16_t external_port, const std::string& internal_address,
                        std::uint16_t internal_port, const std::string& description, unsigned lease_seconds) {
  Q_TRY(refuse_permanent(lease_seconds));
  const auto external = std::to_string(external_port);
  const auto internal = std::to_string(internal_port);
  const auto lease = std::to_string(lease_seconds);
  // The library takes the numbers as text. The null remote host opens the mapping to every outside
  // host.
  const int code = UPNP_AddPortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(), external.c_str(),
                                       internal.c_str(), internal_address.c_str(), description.c_str(), "TCP",
                                       nullptr, lease.c_str());
  if (code != UPNPCOMMAND_SUCCESS) return fail(upnp_error_text(code));
  return ok();
}

Result<std::uint16_t> add_any_port_mapping(const Gateway& gateway, const std::string& internal_address,
                                           std::uint16_t internal_port, const std::string& description,
                                           unsigned lease_seconds) {
  Q_TRY(refuse_permanent(lease_seconds));
  const auto internal = std::to_string(internal_port);
  const auto lease = std::to_string(lease_seconds);
  if (has_add_any(gateway)) {
    char reserved[16] = {};
    // The internal port is also sent as the wished external one; the gateway may choose another
    // and writes its choice to reserved.
    const int code = UPNP_AddAnyPortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(),
                                            internal.c_str(), internal.c_str(), internal_address.c_str(),
                                            description.c_str(), "TCP", nullptr, lease.c_str(), reserved);
    if (code == UPNPCOMMAND_SUCCESS) {
      const long port = std::strtol(reserved, nullptr, 10);
      // strtol gives 0 for text that is no number, so this range test catches that as well.
      if (port < 1 || port > 65535) return fail("the gateway answered no usable external port");
      return static_cast<std::uint16_t>(port);
    }
    // Just these two codes say that the action is missing; another error is the gateway's real
    // answer and ends the call.
    if (code != kInvalidAction && code != kOptionalActionNotImplemented) return fail(upnp_error_text(code));
  }
  // The gateway lacks AddAnyPortMapping: pick external ports ourselves.
  std::random_device seed;
  std::mt19937 generator(seed());
  // Both bounds are included, so the ports below 1024 are left out and the cast to 16 bits loses
  // nothing. A port drawn twice costs one try.
  std::uniform_int_distribution<int> ports(1024, 65535);
  // This is returned when all eight tries meet a conflict; other errors return at once, so the
  // text can be set beforehand.
  std::string last_error = upnp_error_text(kConflictInMappingEntry);
  for (int attempt = 0; attempt < kRandomPortTries; ++attempt) {
    const auto external = static_cast<std::uint16_t>(ports(generator));
    const auto external_text = std::to_string(external);
    const int code = UPNP_AddPortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(),
                                         external_text.c_str(), internal.c_str(), internal_address.c_str(),
                                         description.c_str(), "TCP", nullptr, lease.c_str());
    if (code == UPNPCOMMAND_SUCCESS) return external;
    if (code != kConflictInMappingEntry) return fail(upnp_error_text(code));
  }
  return fail(last_error);
}

Status delete_port_mapping(const Gateway& gateway, std::uint16_t external_port) {
  const auto external = std::to_string(external_port);
  // A mapping is found by external port, protocol and remote host, so "TCP" and the null host must
  // match what was sent when it was added.
  const int code = UPNP_DeletePortMapping(gateway.control_url.c_str(), gateway.service_type.c_str(),
                                          external.c_str(), "TCP", nullptr);
  if (code != UPNPCOMMAND_SUCCESS) return fail(upnp_error_text(code));
  return ok();
}

}  // namespace quendari::platform::upnp
