#pragma once
// Where this process's connections really go and which certificates it trusts
// besides the system store. Empty in normal use.
#include <string>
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

// The PEM bundle to trust when an extra CA is named: the system bundle followed
// by the extra file.
Result<std::string> trusted_pem_bundle(const std::string& extra_ca_file);

}  // namespace quendari::net
