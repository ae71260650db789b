/*
 * Checks against a fake server that the installed client carries the state's user agent,
 * time-outs, redirect limit and overrides.
 */
#include "state/app_http_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/fakes/fake_server.hpp"

namespace quendari::state {
namespace {

using namespace std::chrono_literals;

TEST(AppHttpClient, UsesTheSharedClientSettingsAndTheStateOverrides) {
  fakes::FakeServer server;
  // A chain in which /r0 leads to /r5 in five hops.
  for (int i = 0; i < 5; ++i)
    server.route("meta.fabricmc.net", fmt::format("/r{}", i), {.redirect_to = fmt::format("/r{}", i + 1)});
  server.route("meta.fabricmc.net", "/r5", {.body = "end"});

  state::AppState state;
  state.http.user_agent = "Tolvaren/0.6.22";
  state.http.max_redirects = 4;
  state.net_overrides = server.overrides();
  ASSERT_TRUE(install_app_http_client(state));
  ASSERT_TRUE(state.http_client);
  // Not set above, so these are the defaults of HttpClientSettings.
  EXPECT_EQ(state.http_client->config().connect_timeout, 10s);
  EXPECT_EQ(state.http_client->config().request_timeout, 120s);

  auto client = app_http_client(state);
  ASSERT_TRUE(client);
  // From /r1 there are four hops, just within the limit, and five addresses visited.
  auto four = client->fetch(net::Request::get("https://meta.fabricmc.net/r1"));
  ASSERT_TRUE(four) << four.error().message;
  EXPECT_EQ(four->body, "end");
  EXPECT_EQ(four->visited.size(), 5u);
  // Starting one step earlier makes five hops, one over the limit.
  auto five = client->fetch(net::Request::get("https://meta.fabricmc.net/r0"));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().kind, net::HttpErrorKind::redirect);
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Tolvaren/0.6.22");
}

}  // namespace
}  // namespace quendari::state
