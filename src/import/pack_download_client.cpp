/*
 * Builds the HTTP client for pack downloads on top of the app's shared builder, and the request
 * options that carry the cancel flag. The client asks the redirect policy about a redirect, so the
 * address check covers hops too.
 */
#include "import/pack_download_client.hpp"

#include <string>

#include "core/product.hpp"
#include "import/pack_download_url.hpp"
#include "state/app_http_client.hpp"

namespace quendari::import {

Status pack_redirect_policy(const std::string& target, const std::vector<std::string>& visited) {
  // The first address is in the list: it holds 1 entry at the first redirect and 5 after four
  // followed hops, and 5 > 4 refuses the fifth.
  if (visited.size() > kPackMaxRedirects) return fail("重定向次数过多");
  auto trusted = check_pack_download_url(target);
  if (!trusted) return fail(std::move(trusted.error()));
  return ok();
}

Result<net::Client> pack_download_client(const state::AppState& state) {
  auto builder = state::app_http_client_builder(state);
  builder.user_agent(std::string(product::name) + "/" + product::version)
      .connect_timeout(state.timeouts.pack_connect)
      .request_timeout(state.timeouts.pack_request)
      .redirects(net::RedirectPolicy::custom_answering(&pack_redirect_policy));
  return builder.build();
}

net::RequestOptions pack_request_options(const state::AppState& state, const runtime::CancelFlag& cancel) {
  net::RequestOptions options;
  options.cancel = cancel;
  options.poll = state.timeouts.cancel_poll;
  return options;
}

}  // namespace quendari::import
