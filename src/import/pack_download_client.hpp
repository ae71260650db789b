#pragma once
// The client every modpack download goes through: its own user agent and
// time limits, and redirects followed here hop by hop, each target held to
// the trusted-source rule.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "import/pack_timeouts.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr std::size_t kPackMaxRedirects = 4;

// Whether a redirect to `target` is followed, `visited` holding the first
// address and each target followed so far: only to a trusted address, and
// at most four times.
Status pack_redirect_policy(const std::string& target, const std::vector<std::string>& visited);

// "Quendari/0.6.22", the given limits, the process's and the state's network
// overrides. It follows no redirect itself: open_pack_address does.
Result<net::Client> pack_download_client(const state::AppState& state, const PackTimeouts& timeouts);

// Every wait of a pack request races the flag, read at once and then every
// `state.timeouts.cancel_poll`.
net::RequestOptions pack_request_options(const state::AppState& state, const runtime::CancelFlag& cancel);

// GETs `address` and follows its redirects while the policy allows; a refused
// redirect's own answer is the answer (its body then fails the checks of the
// caller). The whole chain keeps to the client's request limit.
net::HttpResult<net::Transfer> open_pack_address(const net::Client& client, const std::string& address,
                                                 const net::RequestOptions& options);

}  // namespace quendari::import
