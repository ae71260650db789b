#pragma once
// Where this process's connections really go and which certificates it trusts
// besides the system store. Empty in normal use.
#include <string>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::net {

// The overrides every new ClientBuilder starts from. In builds with test hooks
// they are first read from the environment (QUENDARI_CONNECT_TO,
// QUENDARI_EXTRA_CA); otherwise they start empty.
state::NetOverrides process_net_overrides();
void set_process_net_overrides(state::NetOverrides overrides);

// Overrides from the environment in test-hooks builds; empty otherwise.
state::NetOverrides net_overrides_from_env();

// Both sets together: connect-to entries of both (the first set's first), the
// extra CA of `primary` when it names one.
state::NetOverrides merge_net_overrides(const state::NetOverrides& primary, const state::NetOverrides& fallback);

// The PEM bundle to trust when an extra CA is named: the system bundle followed
// by the extra file.
Result<std::string> trusted_pem_bundle(const std::string& extra_ca_file);

}  // namespace quendari::net
