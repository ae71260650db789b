/*
 * Checks the candidate list and the depth count with plain tables, and fetch_metadata_json against
 * a fake server. The fixture's client is pointed at that server through overrides and its options
 * use a fake clock. A test sets up routes, fetches, and compares the document or the exact error
 * text, often with the hosts or paths the server was asked for. Some tests fetch twice, because a
 * failure recorded by the first call may change the order in the second.
 */
#include "net/metadata_fetch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "net/source_failures.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/stretch_clock.hpp"

namespace quendari::net {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;
using nlohmann::json;

constexpr const char* kUnlistedMetadataHost = "mirror-cdn.example.net";  // https, but not on the allow-list
const std::string kManifest = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
// Written out rather than built from METADATA_MIRROR_BASE, so a changed mapping makes the tests
// fail.
const std::string kMirrored = "https://bmclapi2.bangbang93.com/mc/game/version_manifest_v2.json";

// The single-candidate rows mark the edges of the mapping: Fabric is mirrored only below /v2/,
// Quilt has no entry, and a capital letter in the host defeats the plain text comparison.
TEST(MetadataCandidates, MirrorMapping) {
  struct Case {
    std::string url;
    std::vector<std::string> candidates;
  } cases[] = {
      {kManifest, {kMirrored, kManifest}},
      {"https://launchermeta.mojang.com/v1/packages/x.json",
       {"https://bmclapi2.bangbang93.com/v1/packages/x.json", "https://launchermeta.mojang.com/v1/packages/x.json"}},
      {"https://meta.fabricmc.net/v2/versions/loader?x=1",
       {"https://bmclapi2.bangbang93.com/fabric-meta/v2/versions/loader?x=1",
        "https://meta.fabricmc.net/v2/versions/loader?x=1"}},
      {"https://meta.fabricmc.net/v1/versions", {"https://meta.fabricmc.net/v1/versions"}},
      {"https://meta.quiltmc.org/v3/versions", {"https://meta.quiltmc.org/v3/versions"}},
      {"https://Piston-meta.mojang.com/x.json", {"https://Piston-meta.mojang.com/x.json"}},
      // Already the mirror address: listed once.
      {kMirrored, {kMirrored}},
  };
  for (const auto& c : cases) EXPECT_EQ(metadata_candidates(c.url), c.candidates) << c.url;
}

TEST(JsonDepth, CountsBracketsOutsideStrings) {
  EXPECT_EQ(json_nesting_depth("1"), 0u);
  // Object, array, object, array: four levels, with the empty innermost array counted too.
  EXPECT_EQ(json_nesting_depth(R"({"a":[1,{"b":[]}]})"), 4u);
  // The escaped quote must not end the string, or the two brackets after it would be counted.
  EXPECT_EQ(json_nesting_depth(R"({"a":"[[[[\"[["})"), 1u);
}

class MetadataTest : public ::testing::Test {
 protected:
  // The client needs the running server's overrides, so the default one from the member
  // initialiser is replaced here. Up to four redirects are followed, which the allow-list test
  // relies on.
  MetadataTest() : server(server_options()) {
    client = *ClientBuilder().overrides(server.overrides()).redirects(RedirectPolicy::limited(4)).build();
    options.clock = &clock;
    options.timeout = 10s;
  }

  static FakeServer::Options server_options() {
    FakeServer::Options o;
    // Makes the server answer for the unlisted host as well; otherwise a redirect there would fail
    // on the connection and not on the source check.
    o.hosts.push_back(kUnlistedMetadataHost);
    return o;
  }

  std::vector<std::string> hosts_asked() const {
    std::vector<std::string> hosts;
    for (const auto& r : server.requests()) hosts.push_back(r.host);
    return hosts;
  }

  // Declared before the client and so destroyed after it. The clock likewise outlives options,
  // which holds a pointer to it.
  FakeServer server;
  fakes::StretchClock clock;
  Client client = *ClientBuilder().build();
  MetadataOptions options;
};

TEST_F(MetadataTest, MirrorFirst) {
  server.route("bmclapi2.bangbang93.com", "/mc/game/version_manifest_v2.json", {.body = R"({"from":"mirror"})"});
  auto value = fetch_metadata_json(client, kManifest, options);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)["from"], "mirror");
  // One entry shows that the official address is not contacted once the mirror has delivered.
  EXPECT_EQ(hosts_asked(), (std::vector<std::string>{"bmclapi2.bangbang93.com"}));
}

// The mirror has no route here, so the official address has to deliver. Both rounds ask the mirror
// first, which shows that this kind of failure leaves the order alone.
TEST_F(MetadataTest, MirrorNotFoundIsNotRecorded) {
  server.route("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", {.body = R"({"from":"official"})"});
  for (int round = 0; round < 2; ++round) {
    auto value = fetch_metadata_json(client, kManifest, options);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ((*value)["from"], "official");
  }
  EXPECT_EQ(hosts_asked(), (std::vector<std::string>{"bmclapi2.bangbang93.com", "piston-meta.mojang.com",
                                                     "bmclapi2.bangbang93.com", "piston-meta.mojang.com"}));
}

TEST_F(MetadataTest, MirrorTimeOutIsRecordedAndTheOfficialAddressGoesFirst) {
  server.route("bmclapi2.bangbang93.com", "/mc/game/version_manifest_v2.json",
               {.body = "{}", .delay_before_head = 5s});
  server.route("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", {.body = R"({"from":"official"})"});
  // Shorter than the mirror's delay of 5 s, so that attempt runs into the time-out while the
  // official address still answers in time.
  options.timeout = 2s;
  auto first = fetch_metadata_json(client, kManifest, options);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(order_sources_by_failures({kMirrored, kManifest}, clock), (std::vector<std::string>{kManifest, kMirrored}));
  // The count goes by path, which both hosts share, so a rise of one means a single request across
  // the two.
  const auto before = server.count("/mc/game/version_manifest_v2.json");
  ASSERT_TRUE(fetch_metadata_json(client, kManifest, options));
  // The second fetch needed only the official address, asked first.
  EXPECT_EQ(server.count("/mc/game/version_manifest_v2.json"), before + 1);
  EXPECT_EQ(hosts_asked().back(), "piston-meta.mojang.com");
}

TEST_F(MetadataTest, EveryFailureIsOneLineInTheOrderTried) {
  server.route("bmclapi2.bangbang93.com", "/mc/game/version_manifest_v2.json", {.status = 500});
  server.route("piston-meta.mojang.com", "/mc/game/version_manifest_v2.json", {.status = 404});
  auto value = fetch_metadata_json(client, kManifest, options);
  ASSERT_FALSE(value);
  // Compared as a whole: the wording, the separator, the order and the lack of a final line break
  // all matter.
  EXPECT_EQ(value.error(),
            "获取下载信息：服务器内部出错（HTTP 500）；来源：" + kMirrored + "\n" +
                "获取下载信息：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）；来源：" + kManifest);
  // The mirror is failing now; the official address (404) is not.
  auto again = fetch_metadata_json(client, kManifest, options);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("获取下载信息：无法找到资源"));
}

TEST_F(MetadataTest, BodyLimitIsSixteenMebibytesInclusive) {
  const std::uint64_t limit = METADATA_MAX_BYTES;
  // A JSON text of exactly the limit: one string.
  std::string exact = "\"" + std::string(limit - 2, 'a') + "\"";
  server.route("meta.quiltmc.org", "/exact.json", {.body = exact});
  // A trailing space is still valid JSON, so only the size can cause the refusal.
  server.route("meta.quiltmc.org", "/over.json", {.body = exact + " "});
  // A chunked answer announces no length, so the limit has to be found while reading.
  server.route("meta.quiltmc.org", "/over-chunked.json", {.body = exact + " ", .chunked = true});
  auto fits = fetch_metadata_json(client, "https://meta.quiltmc.org/exact.json", options);
  ASSERT_TRUE(fits) << fits.error();
  // The two quotes belong to the body but not to the value: 16777216 bytes leave 16777214
  // characters.
  EXPECT_EQ(fits->get_ref<const std::string&>().size(), limit - 2);
  for (const char* path : {"/over.json", "/over-chunked.json"}) {
    auto over = fetch_metadata_json(client, fmt::format("https://meta.quiltmc.org{}", path), options);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), fmt::format("元数据超出 16 MB 限制。；来源：https://meta.quiltmc.org{}", path));
  }
}

TEST_F(MetadataTest, RedirectOutsideTheAllowListIsRefusedOnceAnswered) {
  server.route("meta.quiltmc.org", "/moved.json", {.redirect_to = fmt::format("https://{}/m.json", kUnlistedMetadataHost)});
  server.route(kUnlistedMetadataHost, "/m.json", {.body = "{}"});
  auto value = fetch_metadata_json(client, "https://meta.quiltmc.org/moved.json", options);
  ASSERT_FALSE(value);
  // The error names the address that was asked for, not the redirect target.
  EXPECT_EQ(value.error(), "下载地址不在允许的官方来源或受信任镜像列表。；来源：https://meta.quiltmc.org/moved.json");
  // The target was requested once: the client follows the redirect, and the check of the final
  // address comes after.
  EXPECT_EQ(server.count("/m.json"), 1u);
}

TEST_F(MetadataTest, UnusableAnswers) {
  server.route("meta.quiltmc.org", "/broken.json", {.body = "{\"a\":"});
  // Balanced and well formed, so the refusal comes from the depth and not from the syntax.
  server.route("meta.quiltmc.org", "/deep.json", {.body = std::string(100000, '[') + std::string(100000, ']')});
  struct Case {
    std::string url;
    std::string text;
  } cases[] = {
      {"https://meta.quiltmc.org/broken.json", "服务返回了无效的 JSON。"},
      {"https://meta.quiltmc.org/deep.json", "服务返回了无效的 JSON。"},
      {"http://meta.quiltmc.org/broken.json", "下载地址不在允许的官方来源或受信任镜像列表。"},
      {"not an address", "下载地址格式错误"},
  };
  for (const auto& c : cases) {
    auto value = fetch_metadata_json(client, c.url, options);
    ASSERT_FALSE(value) << c.url;
    EXPECT_EQ(value.error(), c.text + "；来源：" + c.url);
  }
  // Only the first two cases reach the server; the other two fail the source check before a
  // request is opened.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(MetadataTest, NoAnswerAtAll) {
  NetOverrides nowhere;
  // The entry gives a host and port, then the host and port to connect to instead. The test counts
  // on nothing listening on that local port, so no answer ever arrives and the general connection
  // message is expected.
  nowhere.connect_to = {"meta.quiltmc.org:443:127.0.0.1:1"};
  auto unreachable = *ClientBuilder().overrides(nowhere).build();
  auto value = fetch_metadata_json(unreachable, "https://meta.quiltmc.org/x.json", options);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "无法连接下载服务，请检查网络。；来源：https://meta.quiltmc.org/x.json");
}

}  // namespace
}  // namespace quendari::net
