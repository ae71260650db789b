/*
 * Builds the HTTP client for authentication servers and guards its requests at two points. The
 * redirect policy checks the targets a server sends the client on to, while open_https checks the
 * address a request starts from. Both rely on is_https, which also refuses text that does not
 * parse as a URI.
 */
#include <boost/url/parse.hpp>

#include "accounts/auth_client.hpp"
#include "net/app_http_client.hpp"

namespace quendari::accounts {
namespace {

bool is_https(std::string_view address) {
  auto parsed = boost::urls::parse_uri(address);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https;
}

}  // namespace

Result<net::Client> auth_http_client(const state::AppState& state, bool follow) {
  // Every hop must stay on https: a server must not bounce a password or a
  // token to a plain-text address.
  auto redirects = follow ? net::RedirectPolicy::custom([](const std::string& target,
                                                           const std::vector<std::string>& visited) -> Status {
    // Four redirects pass and the fifth is refused: by then `visited` holds five addresses, and 5
    // > 4.
    if (visited.size() > kAuthMaxRedirects) return fail("too many redirects");
    if (!is_https(target)) return fail("redirect to a non-https address");
    return ok();
  })
                          : net::RedirectPolicy::none();
  auto builder = net::app_http_client_builder(state);
  builder.user_agent(kAuthUserAgent)
      .connect_timeout(state.timeouts.auth_connect)
      .request_timeout(state.timeouts.auth_request)
      .redirects(std::move(redirects));
  auto client = builder.build();
  if (!client) return fail("无法创建登录连接");
  return *client;
}

net::HttpResult<net::Transfer> open_https(const net::Client& client, const net::Request& request) {
  if (!is_https(request.url)) return std::unexpected(net::HttpError{net::HttpErrorKind::invalid, "not https"});
  return client.open(request);
}

}  // namespace quendari::accounts
