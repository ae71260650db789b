/*
 * Runs the Modrinth request functions against a fake server and checks both what was sent and what
 * came back. A test registers a reply for a path, makes the call, then reads the server's request
 * log or compares the whole result, so a refusal has to match its message exactly.
 */
#include "content/modrinth_api.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/modrinth_test_support.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ModrinthTest;

using ModrinthApi = ModrinthTest;

// A JSON string of exactly `size` bytes.
std::string json_text_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; }

TEST_F(ModrinthApi, GetSendsTheCatalogueUserAgentAndParsesTheAnswer) {
  api_json("/project/sodium", R"({"id":"AANobbMI","slug":"sodium"})");
  auto answer = modrinth_request(client, "/project/sodium");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["id"], "AANobbMI");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].header("User-Agent"), "Tolvaren/0.6.22 (Minecraft launcher)");
}

TEST_F(ModrinthApi, PostSendsTheBodyAsJson) {
  api_json("/version_files", "{}");
  const json body = {{"hashes", {"abc"}}, {"algorithm", "sha1"}};
  auto answer = modrinth_request(client, "/version_files", &body);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  // nlohmann's default object keeps its keys sorted, so "algorithm" is written before "hashes"
  // although the body lists them the other way round.
  EXPECT_EQ(log[0].body, R"({"algorithm":"sha1","hashes":["abc"]})");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
}

TEST_F(ModrinthApi, BodyLimitIsEightMiB) {
  // The limit is counted on the pieces as they arrive, so it has to hold for a chunked reply as
  // well as a plain one.
  for (bool chunked : {false, true}) {
    fakes::Route exact;
    exact.body = json_text_of_size(kModrinthMaxBody);
    exact.chunked = chunked;
    api("/exact", exact);
    fakes::Route over = exact;
    over.body = json_text_of_size(kModrinthMaxBody + 1);
    api("/over", over);

    auto ok = modrinth_request(client, "/exact");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    // The two quotes count towards the body but not the parsed string: 8388608 bytes received give
    // 8388606 characters.
    EXPECT_EQ(ok->get_ref<const std::string&>().size(), kModrinthMaxBody - 2);
    EXPECT_EQ(modrinth_request(client, "/over"), fail("Modrinth 响应超过 8 MB 限制。"));
  }
}

TEST_F(ModrinthApi, FailureTexts) {
  fakes::Route missing;
  missing.status = 404;
  api("/missing", missing);
  fakes::Route away;
  away.redirect_to = std::string("https://") + testing::kOutsideHost + "/x";
  api("/away", away);
  // The outside host would answer with valid JSON, so only the address check after the redirect
  // can make "/away" fail.
  server.route(testing::kOutsideHost, "/x", fakes::Route{.body = "{}"});
  api_json("/broken", "{\"a\":");
  // The brackets balance, so the parser would accept this text; it is the depth count taken before
  // parsing that refuses it.
  api_json("/deep", std::string(600, '[') + std::string(600, ']'));

  EXPECT_EQ(modrinth_request(client, "/missing"),
            fail("Modrinth 请求：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）"));
  EXPECT_EQ(modrinth_request(client, "/away"), fail("下载地址不在允许的官方来源或受信任镜像列表。"));
  EXPECT_EQ(modrinth_request(client, "/broken"), fail("Modrinth 返回了无效数据。"));
  EXPECT_EQ(modrinth_request(client, "/deep"), fail("Modrinth 返回了无效数据。"));
  EXPECT_EQ(modrinth_get_url(client, "https://api.modrinth.com/v1/x"), fail("无效的 Modrinth API 地址"));
  EXPECT_EQ(modrinth_get_url(client, "https://cdn.modrinth.com/v2/x"), fail("无效的 Modrinth API 地址"));
  // Both addresses fail the comparison with the API root, one in its version and one in its host,
  // before a request is built.
  EXPECT_EQ(server.count("/v1/x") + server.count("/v2/x"), 0u);

  // Nothing listens where the API host now points.
  state::NetOverrides closed = server.overrides();
  closed.connect_to = {"api.modrinth.com:443:127.0.0.1:1"};
  auto unreachable = *net::ClientBuilder().overrides(closed).build();
  auto gone = modrinth_request(unreachable, "/missing");
  EXPECT_EQ(gone, fail("无法连接 Modrinth。CurseForge 尚未配置发行方 API 密钥，请稍后重试。"))
      << (gone ? gone->dump() : gone.error());
}

}  // namespace
}  // namespace quendari::content
