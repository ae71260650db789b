/*
 * Downloads one skin resource into a string after checking its address against the trusted host
 * list. parse_target brings the requested address, each redirect target and the final address into
 * the same lower-case form, so hosts can be compared as plain strings. The redirect policy is
 * bound to the first host, and the final address is checked again before the body is read. The
 * body is collected piece by piece under the caller's limit.
 */
#include "accounts/trusted_skin_fetch.hpp"

#include <algorithm>
#include <optional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/ascii_case.hpp"
#include "net/http_status.hpp"
#include "net/trusted_skin_hosts.hpp"
#include "state/app_http_client.hpp"

namespace quendari::accounts {
namespace {

constexpr const char* kRedirectRefused = "皮肤服务发生了未允许的跳转";

struct FetchTarget {
  std::string scheme;  // lower case
  std::string host;    // lower case, empty when there is none
  std::string url;     // the address with scheme and host in lower case, as it is requested
};

std::optional<FetchTarget> parse_target(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  FetchTarget target{ascii_lower(parsed->scheme()), "", ""};
  url.set_scheme(target.scheme);
  // An address without an authority, such as "mailto:a", still parses and leaves the host empty;
  // fetch_trusted_skin_url then refuses it as untrusted, not as invalid.
  if (parsed->has_authority()) {
    target.host = ascii_lower(parsed->encoded_host());
    url.set_encoded_host(target.host);
  }
  target.url = url.buffer();
  return target;
}

bool is_trusted_host(const std::string& host) {
  // The whole name must match an entry, so listing a host does not admit its subdomains. The host
  // must already be in lower case.
  return std::find(net::TRUSTED_SKIN_HOSTS.begin(), net::TRUSTED_SKIN_HOSTS.end(), host) != net::TRUSTED_SKIN_HOSTS.end();
}

// A hop is followed only when it stays on https and on the host first asked;
// any other target is refused before a byte is sent to it.
net::RedirectPolicy same_host_redirects(std::string host, int max_hops) {
  return net::RedirectPolicy::custom(
      [host = std::move(host), max_hops](const std::string& target, const std::vector<std::string>& visited) -> Status {
        // With max_hops 5, five visited addresses pass and a sixth is refused.
        if (static_cast<int>(visited.size()) > max_hops) return fail(kRedirectRefused);
        auto parsed = parse_target(target);
        if (!parsed || parsed->scheme != "https" || parsed->host != host) return fail(kRedirectRefused);
        return ok();
      });
}

}  // namespace

Result<std::string> fetch_trusted_skin_url(const state::AppState& state, std::string_view url, std::size_t limit) {
  auto target = parse_target(url);
  if (!target) return fail("皮肤地址无效");
  if (target->scheme != "https" || target->host.empty() || !is_trusted_host(target->host))
    return fail("皮肤来源不受信任");

  // A negative redirect setting counts as 0.
  auto client = state::app_http_client_builder(state)
                    .redirects(same_host_redirects(target->host, std::max(state.http.max_redirects, 0)))
                    .request_timeout(state.timeouts.skin_fetch)
                    .build();
  if (!client) return fail("无法连接皮肤服务，请检查网络");

  net::RequestOptions options;
  options.timeout = state.timeouts.skin_fetch;
  auto transfer = client->open(net::Request::get(target->url), options);
  if (!transfer) {
    // Refusals by the redirect policy keep their own text; other failures to open are reported as
    // connection trouble.
    if (transfer.error().kind == net::HttpErrorKind::redirect) return fail(kRedirectRefused);
    return fail("无法连接皮肤服务，请检查网络");
  }
  const net::ResponseHead& head = transfer->head();
  if (head.status >= 400 && head.status <= 599)
    return fail(net::http_status_message("获取皮肤", static_cast<std::uint16_t>(head.status)));
  auto final_target = parse_target(head.final_url);
  if (!final_target || final_target->scheme != "https" || final_target->host != target->host)
    return fail(kRedirectRefused);

  std::string body;
  for (;;) {
    // An error means the transfer broke off, while a piece without a value marks the normal end of
    // the body.
    auto piece = transfer->next();
    if (!piece) return fail("皮肤下载中断");
    if (!*piece) break;
    // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 5000
    // and 4096 bytes held, a piece of 904 bytes fits and one of 905 is refused.
    if ((*piece)->size() > limit - body.size()) return fail("皮肤服务响应过大");
    body.append(**piece);
  }
  return body;
}

}  // namespace quendari::accounts
