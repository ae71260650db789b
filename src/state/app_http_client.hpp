#pragma once
// The application's shared HTTP client `http`.
#include "core/result.hpp"
#include "net/http_client.hpp"
#include "state/app_state.hpp"

namespace quendari::state {

// A builder with the shared client's settings (user agent, connection and
// request time-outs, redirect limit) from `state.http`, and the process's
// network overrides joined with the state's.
net::ClientBuilder app_http_client_builder(const state::AppState& state);

// Builds the shared client into `state.http_client`; called once at start-up,
// before the state is shared between threads. Fails with the client's text.
Status install_app_http_client(state::AppState& state);

// The shared client; built on the spot from the settings when start-up has not
// installed one.
Result<net::Client> app_http_client(const state::AppState& state);

}  // namespace quendari::state
