#include "import/pack_download_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "core/product.hpp"
#include "import/pack_download_url.hpp"
#include "state/app_http_client.hpp"

namespace quendari::import {
namespace {

using Clock = std::chrono::steady_clock;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct ClientUrlHandle {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The absolute address a Location names, resolved against the address that
// answered, as curl itself resolves it.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, ClientUrlHandle> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

}  // namespace

Status pack_redirect_policy(const std::string& target, const std::vector<std::string>& visited) {
  if (visited.size() > kPackMaxRedirects) return fail("重定向次数过多");
  auto trusted = check_pack_download_url(target);
  if (!trusted) return fail(std::move(trusted.error()));
  return ok();
}

Result<net::Client> pack_download_client(const state::AppState& state, const PackTimeouts& timeouts) {
  auto builder = state::app_http_client_builder(state);
  builder.user_agent(std::string(product::name) + "/" + product::version)
      .connect_timeout(timeouts.connect)
      .request_timeout(timeouts.request)
      .redirects(net::RedirectPolicy::none());
  return builder.build();
}

net::RequestOptions pack_request_options(const state::AppState& state, const runtime::CancelFlag& cancel) {
  net::RequestOptions options;
  options.cancel = cancel;
  options.poll = state.timeouts.cancel_poll;
  return options;
}

net::HttpResult<net::Transfer> open_pack_address(const net::Client& client, const std::string& address,
                                                 const net::RequestOptions& options) {
  const auto limit = client.config().request_timeout;
  const auto started = Clock::now();
  std::vector<std::string> visited{address};
  net::RequestOptions hop = options;
  for (;;) {
    auto transfer = client.open(net::Request::get(visited.back()), hop);
    if (!transfer) return transfer;
    const auto& head = transfer->head();
    auto location = head.header("Location");
    if (!is_redirect(head.status) || !location) return transfer;
    auto target = resolve_location(visited.back(), *location);
    if (!target || !pack_redirect_policy(*target, visited)) return transfer;
    visited.push_back(std::move(*target));
    if (limit) {
      // The next hop gets what is left of the one request limit.
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      if (spent >= *limit) return std::unexpected(net::HttpError{net::HttpErrorKind::timeout, "请求超时"});
      hop.timeout = *limit - spent;
    }
  }
}

}  // namespace quendari::import
