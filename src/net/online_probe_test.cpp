#include "net/online_probe.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/fake_server.hpp"

namespace quendari::net {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;

constexpr const char* kChina = "www.baidu.com";
constexpr const char* kWorld = "www.cloudflare.com";

class OnlineProbeTest : public ::testing::Test {
 protected:
  Client client(RedirectPolicy redirects = RedirectPolicy::limited(4)) {
    return *ClientBuilder().overrides(server.overrides()).redirects(std::move(redirects)).build();
  }
  // Probe answer and how long it took.
  std::pair<bool, std::chrono::milliseconds> probe(const Client& c, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    bool online = probe_online(c, limit);
    return {online, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }
  FakeServer server;
};

TEST_F(OnlineProbeTest, FirstGoodAnswerWinsWhileTheOtherSiteHangs) {
  server.route(kChina, "/", {.body = "home", .delay_before_head = 20s});
  server.route(kWorld, "/", {.body = "home"});
  auto [online, took] = probe(client(), 6s);
  EXPECT_TRUE(online);
  EXPECT_LT(took, 3s);
  auto log = server.requests();
  ASSERT_FALSE(log.empty());
  for (const auto& r : log) EXPECT_EQ(r.method, "HEAD");

  server.route(kChina, "/", {.body = "home"});
  server.route(kWorld, "/", {.body = "home", .delay_before_head = 20s});
  EXPECT_TRUE(probe(client(), 3s).first);
}

TEST_F(OnlineProbeTest, ErrorStatusesMeanOffline) {
  server.route(kChina, "/", {.status = 404});
  server.route(kWorld, "/", {.status = 500});
  EXPECT_FALSE(probe(client(), 3s).first);
}

TEST_F(OnlineProbeTest, BothHangingIsOfflineAfterTheLimit) {
  server.route(kChina, "/", {.body = "x", .delay_before_head = 20s});
  server.route(kWorld, "/", {.body = "x", .delay_before_head = 20s});
  auto [online, took] = probe(client(), 600ms);
  EXPECT_FALSE(online);
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 2s);
}

TEST_F(OnlineProbeTest, AnUnfollowedRedirectCountsAsOnline) {
  server.route(kChina, "/", {.status = 404});
  server.route(kWorld, "/", {.status = 301, .redirect_to = "https://www.cloudflare.com/zh-cn/"});
  EXPECT_TRUE(probe(client(RedirectPolicy::none()), 3s).first);
}

TEST(OnlineProbe, NoConnectionIsOffline) {
  NetOverrides nowhere;
  nowhere.connect_to = {"www.baidu.com:443:127.0.0.1:1", "www.cloudflare.com:443:127.0.0.1:1"};
  auto client = ClientBuilder().overrides(nowhere).build();
  ASSERT_TRUE(client);
  EXPECT_FALSE(probe_online(*client, 2s));
}

}  // namespace
}  // namespace quendari::net
