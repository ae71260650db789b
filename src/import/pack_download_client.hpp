#pragma once
// The client every modpack download goes through: its own user agent and
// time limits, and redirects followed only to trusted addresses.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr std::size_t kPackMaxRedirects = 4;

// Whether a redirect to `target` is followed, `visited` holding the first
// address and each target followed so far: only to a trusted address, and
// at most four times.
Status pack_redirect_policy(const std::string& target, const std::vector<std::string>& visited);

// "Quendari/0.6.22", the state's pack time limits, the process's and the
// state's network overrides. A redirect the policy refuses is not an error:
// its own answer is the answer, whose body then fails the caller's checks.
Result<net::Client> pack_download_client(const state::AppState& state);

// Every wait of a pack request races the flag, read at once and then every
// `state.timeouts.cancel_poll`.
net::RequestOptions pack_request_options(const state::AppState& state, const runtime::CancelFlag& cancel);

}  // namespace quendari::import
