// The multiplayer network check through the dispatcher, against a fake relay
// health endpoint on the relay's real host name.
#include "multiplayer/network_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/network_namespace_child.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quendari::fakes::Route;

std::string relay_host_name() {
  const std::string url = build::relay_url;
  const auto rest = url.substr(url.find("://") + 3);
  return rest.substr(0, rest.find_first_of(":/"));
}

// Lists the keys in iteration order. ordered_json keeps insertion order, so comparing the result
// with a literal list checks the order of the answer as well as its members.
std::vector<std::string> keys_of(const nlohmann::ordered_json& value) {
  std::vector<std::string> keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  return keys;
}

// The constructor points the app's network overrides at the fake server and shortens the health
// limit, so both hold before a test makes its first call. The server is declared before the
// command fixture and therefore outlives it on destruction.
class NetworkCheckCommand : public ::testing::Test {
 protected:
  NetworkCheckCommand() {
    f.state->net_overrides = server.overrides();
    f.state->timeouts.relay_health = 500ms;
  }
  void answer(Route route) { server.route(relay_host_name(), health_path(), std::move(route)); }
  static std::string health_path() {
    const auto url = relay_health_url(build::relay_url);
    const auto rest = url.substr(url.find("://") + 3);
    return rest.substr(rest.find('/'));
  }
  nlohmann::ordered_json check(bool skip_relay) {
    auto answer = f.call("multiplayer_network", {{"skipRelay", skip_relay}});
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failure
    // the caller gets a null value, which has no keys.
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : nlohmann::ordered_json();
  }

  quendari::fakes::FakeServer server;
  quendari::fakes::CommandFixture f;
};

TEST(NetworkCheck, HealthAddressOfARelayAddress) {
  EXPECT_EQ(relay_health_url("wss://relay.example/realy"), "https://relay.example/realy/health");
  EXPECT_EQ(relay_health_url("wss://relay.example/realy//"), "https://relay.example/realy/health");
  EXPECT_EQ(relay_health_url("ws://127.0.0.1:9/realy"), "http://127.0.0.1:9/realy/health");
}

TEST_F(NetworkCheckCommand, SkippingTheRelayAsksNothing) {
  // The route would pass as a ready relay, so relay_ready can be false here just because the check
  // was skipped.
  answer({.body = R"({"protocol":1,"service":"tolvaren-relay"})"});
  const auto got = check(true);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"local_address", "note", "relay_ready", "relay_url"}));
  EXPECT_EQ(got["relay_ready"], false);
  EXPECT_EQ(got["relay_url"], build::relay_url);
  EXPECT_EQ(got["note"], kNetworkNoteSkipRelay);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetworkCheckCommand, ARelayThatNamesItselfIsReady) {
  // The additional "rooms" member shows that unknown members do not spoil the match.
  answer({.body = R"({"protocol":1,"service":"tolvaren-relay","rooms":3})", .content_type = "application/json"});
  const auto got = check(false);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"local_address", "note", "public_reachability", "relay_error",
                                                    "relay_latency_ms", "relay_ready", "relay_url"}));
  EXPECT_EQ(got["relay_ready"], true);
  // Rejects null, negative and fractional values; a latency of 0 would pass.
  EXPECT_TRUE(got["relay_latency_ms"].is_number_unsigned());
  EXPECT_EQ(got["relay_error"], nullptr);
  EXPECT_EQ(got["public_reachability"], "unknown");
  EXPECT_EQ(got["note"], kNetworkNote);
  // Must stop the test on failure, because the next lines index the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].host, relay_host_name());
  EXPECT_EQ(server.requests()[0].path, health_path());
}

TEST_F(NetworkCheckCommand, RelaysThatAreNotReady) {
  struct Case {
    const char* name;
    Route route;
    std::string error;
  };
  // The protocol has to be the integer 1. nlohmann treats 1.0 and 1 as equal in a plain
  // comparison, so the 1.0 case pins the stricter type check. The 503 case carries a valid body to
  // show that the status decides first, and the 3 s stall exceeds the fixture's 500 ms limit.
  const std::vector<Case> cases = {
      {"protocol 2", {.body = R"({"protocol":2,"service":"tolvaren-relay"})"}, kRelayHealthForeign},
      {"protocol 1.0", {.body = R"({"protocol":1.0,"service":"tolvaren-relay"})"}, kRelayHealthForeign},
      {"protocol \"1\"", {.body = R"({"protocol":"1","service":"tolvaren-relay"})"}, kRelayHealthForeign},
      {"another service", {.body = R"({"protocol":1,"service":"other-relay"})"}, kRelayHealthForeign},
      {"not JSON", {.body = "<html>ok</html>"}, kRelayHealthForeign},
      {"an array", {.body = R"([{"protocol":1,"service":"tolvaren-relay"}])"}, kRelayHealthForeign},
      {"503", {.status = 503, .body = R"({"protocol":1,"service":"tolvaren-relay"})"},
       "中继返回 HTTP 503，请先部署服务"},
      {"a stall past the limit", {.body = "{}", .delay_before_head = 3s}, kRelayHealthUnreachable},
  };
  for (const auto& c : cases) {
    answer(c.route);
    const auto got = check(false);
    EXPECT_EQ(got["relay_ready"], false) << c.name;
    EXPECT_EQ(got["relay_error"], c.error) << c.name;
    // Latency stays null even when a relay did answer, as with the 503.
    EXPECT_EQ(got["relay_latency_ms"], nullptr) << c.name;
    EXPECT_EQ(got["public_reachability"], "unknown") << c.name;
  }
}

TEST(NetworkCheck, RouteAddressOfTheTarget) {
  // The route to loopback starts at loopback, so the expected address does not depend on the
  // machine's interfaces or on internet access.
  auto local = route_local_address({.ip = "127.0.0.1", .port = 443});
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(*local, std::optional<std::string>("127.0.0.1"));
}

TEST(NetworkCheck, WithoutARouteTheLocalAddressIsNull) {
  std::string why;
  const auto inside = quendari::fakes::run_in_network_namespace(
      [] {
        auto local = route_local_address({});
        if (!local) return "error: " + local.error();
        // No client is needed because the relay is skipped; what matters is that a missing route
        // gives a JSON null and not an error.
        auto answer = check_multiplayer_network(nullptr, {.skip_relay = true, .relay_url = "wss://r.example/realy"});
        if (!answer) return "error: " + answer.error();
        return (*local ? **local : std::string("null")) + " " + (*answer)["local_address"].dump();
      },
      &why);
  ASSERT_TRUE(inside) << why;
  // The first word comes from route_local_address, the second from the dumped JSON value. A
  // failure would show up as text starting with "error: ".
  EXPECT_EQ(*inside, "null null");
}

}  // namespace
}  // namespace quendari::multiplayer
