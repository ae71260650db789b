#pragma once
// Where this process's connections really go and which certificates it trusts
// besides the system store. Empty in normal use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::net {

// Test-hooks builds can point real host names at loopback fakes.
struct NetOverrides {
  std::vector<std::string> connect_to;  // curl CONNECT_TO entries host:port:addr:port
  std::string extra_ca_file;            // PEM trusted besides the system store
};

// The overrides every new ClientBuilder starts from. In builds with test hooks
// they are first read from the environment (QUENDARI_CONNECT_TO,
// QUENDARI_EXTRA_CA); otherwise they start empty.
NetOverrides process_net_overrides();
void set_process_net_overrides(NetOverrides overrides);

// Overrides from the environment in test-hooks builds; empty otherwise.
NetOverrides net_overrides_from_env();

// Both sets together: connect-to entries of both (the first set's first), the
// extra CA of `primary` when it names one.
NetOverrides merge_net_overrides(const NetOverrides& primary, const NetOverrides& fallback);

// Where a connection to host:port really goes under the connect-to entries
// (curl's HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT; an empty field matches
// any, IPv6 in brackets, the first match wins): the target, or nothing when no
// entry matches. An empty target field keeps the original host or port.
struct ConnectTarget {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ConnectTarget&) const = default;
};
std::optional<ConnectTarget> connect_to_target(const std::vector<std::string>& entries, std::string_view host,
                                               std::uint16_t port);

// The PEM bundle to trust when an extra CA is named: the system bundle followed
// by the extra file.
Result<std::string> trusted_pem_bundle(const std::string& extra_ca_file);

}  // namespace quendari::net
