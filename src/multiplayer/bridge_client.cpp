/*
 * Carries out one HTTP exchange with the bridge and turns it into a JSON value or an error text.
 * bridge_get and bridge_request only build the request; send_to_bridge makes a client for it,
 * checks the status and the answering address, then collects and parses the body.
 */
#include "multiplayer/bridge_client.hpp"

#include <nlohmann/json.hpp>

#include "net/http_status.hpp"
#include "net/url_origin.hpp"

namespace quendari::multiplayer {
namespace {

constexpr std::size_t kLargestAnswer = 16 * 1024 * 1024;

bool is_loopback_answer(const std::string& url) {
  auto parts = net::parse_address(url);
  return parts && parts->host && (*parts->host == "127.0.0.1" || *parts->host == "localhost");
}

Result<nlohmann::ordered_json> send_to_bridge(const net::Request& request, std::chrono::milliseconds limit) {
  auto client = bridge_client();
  if (!client) return fail(client.error());
  net::RequestOptions options;
  options.timeout = limit;
  auto transfer = client->open(request, options);
  if (!transfer) return fail(kBridgeUnreachable);
  const auto& head = transfer->head();
  // Statuses below 400 go on, redirects included: a 302 is not followed, and its body must still
  // parse as JSON.
  if (head.status >= 400)
    return fail(net::http_status_message(kBridgeRequestContext, static_cast<std::uint16_t>(head.status)));
  if (!is_loopback_answer(head.final_url)) return fail(kBridgeLeftLoopback);
  // The rest of the time limit covers the body; a body cut short or too
  // large is not a JSON answer.
  std::string body;
  for (;;) {
    auto piece = transfer->next();
    // Once the head has arrived, a failed read, running out of time included, counts as invalid
    // JSON and not as unreachable.
    if (!piece) return fail(kBridgeInvalidJson);
    if (!*piece) break;
    // Tested before appending, so the buffer never exceeds 16 MiB; exactly that size is still
    // accepted.
    if (body.size() + (*piece)->size() > kLargestAnswer) return fail(kBridgeInvalidJson);
    body.append(**piece);
  }
  // With exceptions turned off, the parser marks bad input, an empty body included, as discarded.
  auto value = nlohmann::ordered_json::parse(body, nullptr, false);
  if (value.is_discarded()) return fail(kBridgeInvalidJson);
  return value;
}

}  // namespace

Result<net::Client> bridge_client() {
  // Empty overrides on purpose: a test hook's connect-to map must never send
  // the bridge's loopback traffic elsewhere.
  net::ClientConfig config;
  config.no_proxy = true;
  config.redirects = net::RedirectPolicy::none();
  auto client = net::ClientBuilder(std::move(config)).build();
  if (!client) return fail(kBridgeClientFailed);
  return client;
}

Result<nlohmann::ordered_json> bridge_get(const std::string& url, std::chrono::milliseconds limit) {
  return send_to_bridge(net::Request::get(url), limit);
}

Result<nlohmann::ordered_json> bridge_request(const std::string& url, const nlohmann::json& body,
                                      std::chrono::milliseconds limit) {
  net::Request request{"POST", url, {{"Content-Type", "application/json"}}, body.dump()};
  return send_to_bridge(request, limit);
}

}  // namespace quendari::multiplayer
