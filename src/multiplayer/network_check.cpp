/*
 * Reports which local IPv4 address the system would use towards a target and whether the relay
 * answers its health request. The command fills a NetworkCheck from the arguments, the build's
 * relay address and the state's timeouts, then hands it to check_multiplayer_network, which looks
 * up the address first and asks the relay second. A failing relay becomes part of the answer,
 * while a failing address lookup fails the whole call.
 */
#include "multiplayer/network_check.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "core/system_error.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "state/app_http_client.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;
using steady = std::chrono::steady_clock;

// The health answer is a few bytes; anything past this is not the relay.
constexpr std::size_t kHealthBodyLimit = 64 * 1024;

// Either ready with a latency and no error, or not ready with an error and no latency.
struct Health {
  bool ready = false;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> error;
};

Health not_ready(std::string error) { return Health{false, std::nullopt, std::move(error)}; }

Health ask_relay_health(const net::Client* client, const std::string& url, std::chrono::milliseconds limit) {
  if (!client) return not_ready(kRelayHealthUnreachable);
  const auto sent = steady::now();
  net::RequestOptions options;
  options.timeout = limit;
  auto transfer = client->open(net::Request::get(url), options);
  if (!transfer) return not_ready(kRelayHealthUnreachable);
  const auto status = transfer->head().status;
  if (status < 200 || status > 299) return not_ready(fmt::format(fmt::runtime(kRelayHealthStatus), status));
  // Taken once the response head is in and before the body is read, so a slow body does not count.
  // Fractions are cut off: 42.9 ms is reported as 42.
  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - sent);

  std::string body;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return not_ready(kRelayHealthForeign);
    // A failed read was handled above; an empty piece is the regular end of the body.
    if (!*piece) break;
    body.append(**piece);
    // Checked after each piece, so an endless body is given up early instead of filling memory.
    // Exactly 65536 bytes still pass.
    if (body.size() > kHealthBodyLimit) return not_ready(kRelayHealthForeign);
  }
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // counts as foreign.
  const auto value = json::parse(body, nullptr, false);
  // The contains checks must come first, since indexing a const object by a missing key is
  // undefined. The integer check turns away 1.0, which would otherwise compare equal to 1.
  const bool ours = value.is_object() && value.contains("service") && value["service"] == "tolvaren-relay" &&
                    value.contains("protocol") && value["protocol"].is_number_integer() && value["protocol"] == 1;
  if (!ours) return not_ready(kRelayHealthForeign);
  return Health{true, static_cast<std::uint64_t>(latency.count()), std::nullopt};
}

}  // namespace

// Connecting a UDP socket sends nothing; it only makes the system choose a route and with it a
// source address, which getsockname reads back. No usable route gives an empty optional, while a
// socket that cannot be created or bound gives an error.
Result<std::optional<std::string>> route_local_address(const RouteTarget& target) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(system_error_text(errno));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail(system_error_text(error));
  }
  std::optional<std::string> local;
  {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(target.port);
    // The outcome does not matter: whatever the system chose is read back.
    if (::inet_pton(AF_INET, target.ip.c_str(), &remote.sin_addr) == 1)
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    sockaddr_in self{};
    socklen_t size = sizeof self;
    char text[INET_ADDRSTRLEN] = {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) == 0 &&
        ::inet_ntop(AF_INET, &self.sin_addr, text, sizeof text) && std::string_view(text) != "0.0.0.0")
      local = text;
  }
  ::close(fd);
  return local;
}

std::string relay_health_url(std::string_view relay_url) {
  std::string url(relay_url);
  if (auto at = url.find("wss://"); at != std::string::npos) url.replace(at, 6, "https://");
  if (auto at = url.find("ws://"); at != std::string::npos) url.replace(at, 5, "http://");
  while (url.ends_with('/')) url.pop_back();
  return url + "/health";
}

Result<json> check_multiplayer_network(const net::Client* client, const NetworkCheck& check) {
  auto local = route_local_address(check.route);
  if (!local) return fail(local.error());
  json answer = json::object();
  answer["local_address"] = *local ? json(**local) : json(nullptr);
  answer["relay_url"] = check.relay_url;
  answer["relay_ready"] = false;
  // Returns before any request is made, so the latency, error and reachability keys are absent
  // from this answer, not null.
  if (check.skip_relay) {
    answer["note"] = kNetworkNoteSkipRelay;
    return answer;
  }
  const auto health = ask_relay_health(client, relay_health_url(check.relay_url), check.health_limit);
  answer["relay_ready"] = health.ready;
  answer["relay_latency_ms"] = health.latency_ms ? json(*health.latency_ms) : json(nullptr);
  answer["relay_error"] = health.error ? json(*health.error) : json(nullptr);
  answer["public_reachability"] = "unknown";
  answer["note"] = kNetworkNote;
  return answer;
}

Result<nlohmann::ordered_json> multiplayer_network_command(state::AppContext& ctx, const json& args) {
  if (!ctx.state) return fail(kMultiplayerStateNotReady);
  NetworkCheck check;
  // Throws when skipRelay is missing or not a boolean.
  check.skip_relay = args.at("skipRelay").get<bool>();
  check.relay_url = build::relay_url;
  check.health_limit = ctx.state->timeouts.relay_health;
  // A client that cannot be built leaves the relay unreachable, not the call failed.
  auto client = state::app_http_client(*ctx.state);
  auto answer = check_multiplayer_network(client ? &*client : nullptr, check);
  if (!answer) return fail(answer.error());
  // Plain json keeps its keys sorted, so the ordered copy lists them alphabetically, not in the
  // order they were set.
  return nlohmann::ordered_json(*answer);
}

}  // namespace quendari::multiplayer
