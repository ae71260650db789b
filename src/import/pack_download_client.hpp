#pragma once
// The client every modpack download goes through: its own user agent and
// time limits, and redirects held to the trusted-source rule hop by hop.
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr int kPackMaxRedirects = 4;

// Follows a redirect only to a trusted address and at most four times; a
// refused one is answered as it came, so its body fails the later checks.
net::RedirectPolicy pack_redirect_policy();

// "Quendari/0.6.22", the state's connect and whole-request limits, the
// process's and the state's network overrides.
Result<net::Client> pack_download_client(const state::AppState& state);

// Every wait of a pack request races the flag, read at once and then every
// `state.timeouts.cancel_poll`.
net::RequestOptions pack_request_options(const state::AppState& state, const runtime::CancelFlag& cancel);

}  // namespace quendari::import
