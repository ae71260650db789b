/*
 * Builds HTTP clients from the settings and network overrides in AppState. Installing stores one
 * client in the state, which app_http_client then hands out; before that, each call builds its own
 * and stores nothing.
 */
#include "state/app_http_client.hpp"

#include "core/product.hpp"
#include "net/net_overrides.hpp"

namespace quendari::state {

net::ClientBuilder app_http_client_builder(const state::AppState& state) {
  net::ClientBuilder builder;
  const auto& settings = state.http;
  // An empty user agent stands for the product's default.
  builder.user_agent(settings.user_agent.empty() ? product::user_agent : settings.user_agent)
      .connect_timeout(settings.connect_timeout)
      .request_timeout(settings.request_timeout)
      .redirects(net::RedirectPolicy::limited(settings.max_redirects))
      .overrides(net::merge_net_overrides(state.net_overrides, net::process_net_overrides()));
  return builder;
}

Status install_app_http_client(state::AppState& state) {
  auto client = app_http_client_builder(state).build();
  // On failure `http_client` stays as it was.
  if (!client) return fail(client.error());
  state.http_client = std::make_shared<const net::Client>(std::move(*client));
  return ok();
}

Result<net::Client> app_http_client(const state::AppState& state) {
  // Answers a copy, so the caller's client does not depend on the state's pointer.
  if (state.http_client) return *state.http_client;
  return app_http_client_builder(state).build();
}

}  // namespace quendari::state
