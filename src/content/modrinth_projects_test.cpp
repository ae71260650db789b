/*
 * Checks the search, the choice of a project and the choice of a version against a fake Modrinth
 * server. The two request suites reuse one fixture under two alias names, register canned answers
 * and compare the request targets the server recorded, in order. The choice of a project sends no
 * request, so it is a plain table test over parsed JSON.
 */
#include "content/modrinth_projects.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/modrinth_test_support.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ModrinthTest;

using ModrinthSearch = ModrinthTest;
using ModrinthVersions = ModrinthTest;

// The encoded form of [["project_type:mod"]], written out so that the expectation does not come
// from the encoder itself.
constexpr const char* kModFacets = "%5B%5B%22project_type%3Amod%22%5D%5D";

// The blanks around "fabric api" are dropped while the inner one becomes %20, and the limits 10,
// 0, 50 and 20 arrive as 10, 1, 20 and 20.
TEST_F(ModrinthSearch, ExactQueryStringsAndLimits) {
  api_json("/search", R"({"hits":[]})");
  ASSERT_TRUE(modrinth_search_projects(client, "  fabric api\t", "mods", 10).has_value());
  ASSERT_TRUE(modrinth_search_projects(client, "钠", "shaders", 0).has_value());
  ASSERT_TRUE(modrinth_search_projects(client, "x", "resources", 50).has_value());
  ASSERT_TRUE(modrinth_search_projects(client, "x", "mods", 20).has_value());
  EXPECT_EQ(api_targets(), (std::vector<std::string>{
                               std::string("/v2/search?query=fabric%20api&facets=") + kModFacets + "&limit=10",
                               "/v2/search?query=%E9%92%A0&facets=%5B%5B%22project_type%3Ashader%22%5D%5D&limit=1",
                               "/v2/search?query=x&facets=%5B%5B%22project_type%3Aresourcepack%22%5D%5D&limit=20",
                               std::string("/v2/search?query=x&facets=") + kModFacets + "&limit=20",
                           }));
}

TEST_F(ModrinthSearch, QueryLengthAndKindAreCheckedBeforeAnyRequest) {
  api_json("/search", R"({"hits":[]})");
  std::string chinese;
  // 120 characters of three bytes each make 360 bytes, so a limit counted in bytes would refuse
  // this query.
  for (int i = 0; i < 120; ++i) chinese += "钠";
  EXPECT_TRUE(modrinth_search_projects(client, " " + chinese + " ", "mods", 5).has_value());
  const std::string too_long = chinese + "钠";
  EXPECT_EQ(modrinth_search_projects(client, too_long, "mods", 5), fail("搜索词须为 1–120 个字符。"));
  // U+3000 is the ideographic space, so trimming leaves nothing, and an empty query gets the same
  // message as one that is too long.
  EXPECT_EQ(modrinth_search_projects(client, " \t\u3000", "mods", 5), fail("搜索词须为 1–120 个字符。"));
  EXPECT_EQ(modrinth_search_projects(client, "sodium", "Mods", 5), fail("内容类型须为 mods、shaders 或 resources。"));
  EXPECT_EQ(modrinth_search_projects(client, "sodium", "mod", 5), fail("内容类型须为 mods、shaders 或 resources。"));
  // Only the first call got as far as a request; the four refused ones must leave no trace on the
  // server.
  EXPECT_EQ(api_targets().size(), 1u);
}

// The text element among the hits has to be passed over without an error, and the first hit, iris,
// doubles as the fallback for a query that matches nothing.
TEST(ModrinthProjectById, Table) {
  const json hits = json::parse(R"([
    {"slug":"iris","project_id":"YL57xq9U","title":"Iris Shaders"},
    {"slug":"sodium","project_id":"AANobbMI","title":"Sodium"},
    "not an object",
    {"slug":"fabric-api","project_id":"P7dR8mSH","title":"Fabric API"},
    {"slug":"straße","project_id":"S1","title":"STRASSE Ä"}
  ])");
  struct Case {
    std::string query;
    std::optional<std::string> wanted;
    std::string expected_slug;
  };
  const Case cases[] = {
      {"anything", std::string("sodium"), "sodium"},
      {"anything", std::string(" P7dR8mSH "), "fabric-api"},
      {"anything", std::string("iris shaders"), "iris"},
      // A wanted project outside the hits stands for itself.
      {"anything", std::string("lithium"), "lithium"},
      {"Sodium", std::nullopt, "sodium"},
      {"  FABRIC API ", std::string("  "), "fabric-api"},
      // Titles are lower-cased in full Unicode: Ä matches ä.
      {"strasse ä", std::nullopt, "straße"},
      {"no match", std::nullopt, "iris"},
  };
  for (const auto& c : cases) {
    auto project = modrinth_project_by_id(hits, c.query, c.wanted);
    ASSERT_TRUE(project.has_value()) << c.query;
    EXPECT_EQ((*project)["slug"], c.expected_slug) << c.query;
  }
  auto made = modrinth_project_by_id(json::array(), "q", std::string("lithium"));
  EXPECT_EQ(*made, json::parse(R"({"slug":"lithium","project_id":"lithium","title":"lithium"})"));
  // The message quotes the query as given, with its outer blanks.
  EXPECT_EQ(modrinth_project_by_id(json::array(), " q ", std::nullopt), fail("Modrinth 上没有找到与「 q 」匹配的内容。"));
  EXPECT_EQ(modrinth_project_by_id(json(), "q", std::nullopt), fail("Modrinth 上没有找到与「q」匹配的内容。"));
}

TEST_F(ModrinthVersions, RequestAndChoiceTable) {
  struct Case {
    std::string versions;
    Result<std::string> chosen;
  };
  // The rows in turn: a single file in V2 beats two unflagged ones in V1; V1 serves when nothing
  // qualifies; a primary flag makes V1 win; unusable file lists fall back to the first version; an
  // empty list and a non-array give two different errors.
  const Case cases[] = {
      {R"([{"id":"V1","files":[{"a":1},{"b":2}]},{"id":"V2","files":[{"c":3}]}])", "V2"},
      {R"([{"id":"V1","files":[{"a":1},{"b":2}]}])", "V1"},
      {R"([{"id":"V1","files":[{"a":1},{"b":2,"primary":true}]},{"id":"V2","files":[{"c":3}]}])", "V1"},
      {R"([{"id":"V1","files":"x"},{"id":"V2","files":[]}])", "V1"},
      {R"([])", fail("没有适用于 Minecraft 1.20.1 的版本，请换查询词或检查加载器。")},
      {R"({"id":"V1"})", fail("版本列表无效")},
  };
  for (const auto& c : cases) {
    api_json("/project/AANobbMI/version", c.versions);
    auto version = modrinth_project_versions(client, "AANobbMI", "1.20.1", {"quilt", "fabric"}, "mods");
    if (c.chosen) {
      ASSERT_TRUE(version.has_value()) << version.error();
      EXPECT_EQ((*version)["id"], *c.chosen) << c.versions;
    } else {
      EXPECT_EQ(version.error(), c.chosen.error()) << c.versions;
    }
  }
  // Each row sends the same request, so the first target stands for them; the loaders keep the
  // given order, quilt before fabric.
  EXPECT_EQ(api_targets().front(),
            "/v2/project/AANobbMI/version?include_changelog=false&game_versions=%5B%221.20.1%22%5D"
            "&loaders=%5B%22quilt%22%2C%22fabric%22%5D");
}

TEST_F(ModrinthVersions, ResourcePacksAreAskedAgainWithoutLoaders) {
  api_json("/project/pack%201/version", "[]");
  api_json("/project/pack 1/version", "[]");
  EXPECT_EQ(modrinth_project_versions(client, "pack 1", "1.21", {"minecraft"}, "resources"),
            fail("没有适用于 Minecraft 1.21 的版本，请换查询词或检查加载器。"));
  EXPECT_EQ(api_targets(), (std::vector<std::string>{
                               "/v2/project/pack%201/version?include_changelog=false&game_versions=%5B%221.21%22%5D"
                               "&loaders=%5B%22minecraft%22%5D",
                               "/v2/project/pack%201/version?game_versions=%5B%221.21%22%5D",
                           }));
  // Other kinds are not asked again.
  EXPECT_FALSE(modrinth_project_versions(client, "pack 1", "1.21", {"minecraft"}, "shaders").has_value());
  // Two requests for the resource pack and one for the shader.
  EXPECT_EQ(api_targets().size(), 3u);
}

}  // namespace
}  // namespace quendari::content
