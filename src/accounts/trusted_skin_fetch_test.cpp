/*
 * Runs fetch_trusted_skin_url against the fixture's loopback server, which answers under the real
 * host names. The tests compare complete message texts, so rewording a message in the fetch code
 * means changing it here too. Request counts show whether a refusal came before or after anything
 * was sent.
 */
#include "accounts/trusted_skin_fetch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "accounts/skin_test_support.hpp"

namespace quendari::accounts {
namespace {

using testing::kOtherHost;

// GoogleTest builds a new object for each test, so routes, request counts and changed timeouts do
// not carry over from one test to the next.
class TrustedSkinFetch : public ::testing::Test, public testing::SkinFixture {};

TEST_F(TrustedSkinFetch, RefusesUntrustedAddressesBeforeSendingAnything) {
  server.route("", "/p", {.body = "x"});
  // The first five addresses parse but fail the trust check: plain http, a subdomain, a parent
  // domain, an unlisted host and no host. The last does not parse, hence its different message.
  struct Case {
    std::string url;
    const char* message;
  } cases[] = {
      {"http://sessionserver.mojang.com/p", "皮肤来源不受信任"},
      {"https://sub.sessionserver.mojang.com/p", "皮肤来源不受信任"},
      {"https://mojang.com/p", "皮肤来源不受信任"},
      // fmt rather than string `+`: GCC 12 misjudges the inlined concatenation as out of bounds.
      {fmt::format("https://{}/p", kOtherHost), "皮肤来源不受信任"},
      {"https:///p", "皮肤来源不受信任"},
      {"not a url", "皮肤地址无效"},
  };
  for (const auto& c : cases) {
    auto body = fetch_trusted_skin_url(*state, c.url, 1000);
    ASSERT_FALSE(body) << c.url;
    EXPECT_EQ(body.error(), c.message) << c.url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TrustedSkinFetch, HostIsComparedAfterLowerCasing) {
  server.route("sessionserver.mojang.com", "/p", {.body = "profile"});
  // The route is registered in lower case, and the fetch also sends its request with the
  // lower-cased host.
  auto body = fetch_trusted_skin_url(*state, "https://SessionServer.Mojang.COM/p", 1000);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "profile");
}

// "/away" leaves the host, "/plain" leaves https, and "/loop" stays on both but points to itself
// until the hop limit stops it. All three must end in the same message.
TEST_F(TrustedSkinFetch, RedirectsStayOnTheSameHttpsHost) {
  server.route("sessionserver.mojang.com", "/away", {.redirect_to = fmt::format("https://{}/p", kOtherHost)});
  server.route("sessionserver.mojang.com", "/plain", {.redirect_to = "http://sessionserver.mojang.com/p"});
  server.route("sessionserver.mojang.com", "/same", {.redirect_to = "https://sessionserver.mojang.com/p"});
  server.route("sessionserver.mojang.com", "/loop", {.redirect_to = "https://sessionserver.mojang.com/loop"});
  server.route("", "/p", {.body = "final"});

  for (const char* path : {"/away", "/plain", "/loop"}) {
    auto refused = fetch_trusted_skin_url(*state, fmt::format("https://sessionserver.mojang.com{}", path), 1000);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), "皮肤服务发生了未允许的跳转") << path;
  }
  // The refused targets never saw a request.
  EXPECT_EQ(server.count("/p"), 0u);

  // This fetch does reach "/p", so it has to come after the check that the count is still 0.
  auto followed = fetch_trusted_skin_url(*state, "https://sessionserver.mojang.com/same", 1000);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(*followed, "final");
}

// A body of exactly the limit passes and one byte more fails. The fetch counts bytes as they
// arrive, so a chunked body must give the same result as a fixed one.
TEST_F(TrustedSkinFetch, BodyLimitIsExact) {
  server.route("textures.minecraft.net", "/fixed", {.body = std::string(5000, 'a')});
  server.route("textures.minecraft.net", "/chunked", {.body = std::string(5000, 'b'), .chunked = true});
  for (const char* path : {"/fixed", "/chunked"}) {
    const std::string url = std::string("https://textures.minecraft.net") + path;
    auto exact = fetch_trusted_skin_url(*state, url, 5000);
    ASSERT_TRUE(exact) << path << ": " << exact.error();
    EXPECT_EQ(exact->size(), 5000u);
    auto over = fetch_trusted_skin_url(*state, url, 4999);
    ASSERT_FALSE(over) << path;
    EXPECT_EQ(over.error(), "皮肤服务响应过大");
  }
}

// The three routes fail at different stages: with an error status, before the response head, and
// in the middle of the body.
TEST_F(TrustedSkinFetch, FailuresHaveTheirTexts) {
  server.route("api.mojang.com", "/missing", {.status = 404, .body = "no"});
  server.route("api.mojang.com", "/slow", {.body = "late", .delay_before_head = std::chrono::seconds(5)});
  server.route("api.mojang.com", "/cut", {.body = std::string(100, 'c'), .stall_after = 10});
  // Each fetch reads this timeout when called, so it is set before the first one. At 600 ms,
  // "/slow" gives up long before its 5-second delay ends and fails on opening; "/cut" has
  // delivered its head and 10 of 100 bytes, so it fails while reading.
  state->timeouts.skin_fetch = std::chrono::milliseconds(600);

  auto missing = fetch_trusted_skin_url(*state, "https://api.mojang.com/missing", 1000);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "获取皮肤：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）");
  auto slow = fetch_trusted_skin_url(*state, "https://api.mojang.com/slow", 1000);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "无法连接皮肤服务，请检查网络");
  auto cut = fetch_trusted_skin_url(*state, "https://api.mojang.com/cut", 1000);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "皮肤下载中断");
}

}  // namespace
}  // namespace quendari::accounts
