/*
 * Runs fetch_update_feed against a fake server, using a real client whose overrides lead the
 * update host there. A test sets a route with answer and then calls fetch, so address building,
 * transfer, parsing and judgement are exercised together. Failures are checked by message and
 * mostly by the connection_dependent flag as well.
 */
#include "update/feed_fetch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/update_build_config.hpp"
#include "net/download_client.hpp"
#include "tests/fakes/fake_server.hpp"

namespace quendari::update {
namespace {

using namespace std::chrono_literals;
using fakes::Route;

// The path carries no query: routes are registered by path alone, and the query is checked through
// the recorded request target.
constexpr const char* kFeedPath = "/tolvaren/software/up.php";
constexpr const char* kFetchedFeed =
    R"({"latest_version":"0.7.0","force_update":false,"download_url":"https://dl.example/q.tar.gz","signature":"s"})";

class FeedFetchTest : public ::testing::Test {
 protected:
  net::Client client(net::NetOverrides overrides) {
    return *net::download_client_builder().overrides(std::move(overrides)).build();
  }
  std::expected<UpdateCheck, FeedError> fetch(std::chrono::milliseconds total = 5s) {
    // The running version goes in twice, once in the address sent to the server and once for the
    // judgement, and the two must agree.
    return fetch_update_feed(client(server.overrides()), update_feed_url("0.6.22"), "0.6.22", total);
  }
  void answer(Route route) { server.route(build::update_host, kFeedPath, std::move(route)); }
  fakes::FakeServer server;
};

TEST_F(FeedFetchTest, AsksWithTheExactQueryAndHeader) {
  answer({.body = kFetchedFeed});
  auto check = fetch();
  ASSERT_TRUE(check) << check.error().message;
  EXPECT_EQ(check->latest_version, "0.7.0");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, build::update_host);
  EXPECT_EQ(requests[0].target, "/tolvaren/software/up.php?platform=linux&arch=x86_64&current=0.6.22&history=1");
  EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
}

TEST_F(FeedFetchTest, ReadsUpTo128KiB) {
  std::string body = kFetchedFeed;
  // JSON allows trailing whitespace, so padding with spaces reaches exactly 131072 bytes while the
  // feed stays valid.
  body.resize(131072, ' ');
  answer({.body = body});
  EXPECT_TRUE(fetch());

  // The content is still valid JSON at 131073 bytes, so size alone causes this refusal.
  body.push_back(' ');
  answer({.body = body});
  auto too_large = fetch();
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message, "更新服务返回的数据过大。");
  EXPECT_FALSE(too_large.error().connection_dependent);

  // A chunked reply of 1 GiB has no length known in advance, so the limit has to take effect while
  // pieces arrive.
  answer({.generated_size = 1ull << 30, .chunked = true});
  auto endless = fetch();
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message, "更新服务返回的数据过大。");
}

TEST_F(FeedFetchTest, ClassifiesNetworkFailures) {
  // The stalled head waits 3 s against a total of 800 ms. The cut body announces 4000 bytes but
  // sends 8. The redirect to http already fails while the transfer is opened; the final-address
  // check would give another message and a false flag.
  struct Case {
    const char* name;
    Route route;
    std::string expected;
  } cases[] = {
      {"stalled head", {.body = kFetchedFeed, .delay_before_head = 3s}, "连接或响应超时"},
      {"cut body", {.body = "{\"latest", .announced_length = 4000}, "接收数据时连接中断"},
      {"redirect to http", {.redirect_to = fmt::format("http://{}{}", build::update_host, kFeedPath)}, "网络请求未完成"},
      {"404", {.status = 404}, "检查软件更新：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）"},
      {"not a feed", {.body = "[]"}, "更新服务返回了无效信息"},
  };
  for (auto& c : cases) {
    answer(c.route);
    auto failed = fetch(800ms);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().message, c.expected) << c.name;
    EXPECT_TRUE(failed.error().connection_dependent) << c.name;
  }
}

TEST_F(FeedFetchTest, AClosedPortIsNoConnection) {
  net::NetOverrides closed = server.overrides();
  // Connections meant for port 443 of the update host go to port 1 on loopback, where nothing is
  // expected to listen. The server's other overrides stay in place.
  closed.connect_to = {fmt::format("{}:443:127.0.0.1:1", build::update_host)};
  auto failed = fetch_update_feed(client(closed), update_feed_url("0.6.22"), "0.6.22", 5s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "连接未建立");
  EXPECT_TRUE(failed.error().connection_dependent);
}

TEST_F(FeedFetchTest, AnEvaluationFaultIsFinal) {
  // This feed parses but has no signature, so the failure comes from the judgement and not from
  // reading.
  answer({.body = R"({"latest_version":"0.7.0","force_update":false,"download_url":"https://dl.example/q"})"});
  auto failed = fetch();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "更新包签名缺失或无效，请联系发行方补齐 .sig 文件。");
  EXPECT_FALSE(failed.error().connection_dependent);
}

}  // namespace
}  // namespace quendari::update
