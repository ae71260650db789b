/*
 * Tests the catalogue search against a fake HTTP server and a clock that the tests advance by
 * hand. The fixture joins an instance on disk, routes for the search page and for each project's
 * versions, and a cache of its own; a test sets the routes, searches, then compares the answer and
 * the request log. Route delays steer the order in which parallel checks finish. The last tests
 * drive CompatibilityCache directly, with plain seconds in place of a clock.
 */
#include "content/catalog_search.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/modrinth_query.hpp"
#include "content/modrinth_test_support.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/stretch_clock.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using namespace std::chrono_literals;

// Written out again because the constant in the searched code is private to its file; a change of
// wording there fails these tests.
constexpr const char* kFilterInvalid = "搜索条件无效，请重新选择筛选器。";

// Names the Fabric loader and OptiFine but not Iris, which the shader case adds as a jar.
json shader_libraries() {
  return json::parse(R"([{"name":"net.fabricmc:fabric-loader:0.15.11"},{"name":"optifine:OptiFine:1.20.1_HD_U_I6"}])");
}

// Expects the query already percent-encoded but encodes the facets itself. It uses the same
// encoder as the search, so these tests compare the facet text and leave errors in the encoder
// unnoticed.
std::string search_target(const std::string& query, const std::string& facets, const std::string& sort = "relevance",
                          int offset = 0) {
  return "/v2/search?query=" + query + "&facets=" + percent_encode_query(facets) + "&index=" + sort +
         "&offset=" + std::to_string(offset) + "&limit=16";
}

// Hits are named P0, P1 and so on, which ties them to the routes of serve_versions. The total
// differs from the number of hits, and "extra" is a key the search does not know, so a test can
// see that both pass through.
json page(int count, int total = 1000) {
  json hits = json::array();
  for (int i = 0; i < count; ++i) hits.push_back({{"project_id", "P" + std::to_string(i)}, {"title", "T" + std::to_string(i)}});
  return {{"hits", hits}, {"total_hits", total}, {"offset", 0}, {"limit", 16}, {"extra", "kept"}};
}

// One version with a primary file makes a project fit; tests serve an empty array for a project
// that does not.
json fitting_versions(const std::string& project) {
  return json::array({{{"id", "V-" + project}, {"project_id", project}, {"files", json::array({{{"primary", true}}})}}});
}

// The cache is a member, so each test starts with an empty one instead of the process-wide
// default, while the searches within a test share it.
class CatalogSearch : public testing::ModrinthTest {
 protected:
  CatalogSearch() { use_instance(testing::fabric_libraries(), "Fabric"); }

  // Can be called again in a test to swap the instance. The new state knows neither the fake
  // server nor the clock, so both are attached each time; the server, its log and the cache carry
  // over.
  void use_instance(const json& libraries, const std::string& loader) {
    inst = std::make_unique<ContentInstance>(libraries, loader);
    inst->state->net_overrides = server.overrides();
    inst->state->clock = clock;
    // These two hosts answer the online probe, so the command counts as online until a test
    // replaces the routes.
    server.route("www.baidu.com", "/", {});
    server.route("www.cloudflare.com", "/", {});
  }

  void serve_page(const json& answer) { api_json("/search", answer.dump()); }
  // A second call for the same project replaces its answer, which lets a test serve fitting
  // versions to all and then spoil a few. The delay holds back the response head, so it sets when
  // a check finishes, not when it starts.
  void serve_versions(const std::string& project, const json& answer, std::chrono::milliseconds delay = 0ms,
                      int status = 200) {
    fakes::Route route;
    route.body = answer.dump();
    route.content_type = "application/json";
    route.delay_before_head = delay;
    route.status = status;
    api("/project/" + project + "/version", std::move(route));
  }

  // Category and offset keep their defaults. Passing nullopt or "" as the instance gives a search
  // without facets for version and loader, and without per-hit checks.
  Filter filter(std::string kind = "mods", std::optional<std::string> instance = "inst") const {
    Filter f;
    f.kind = std::move(kind);
    f.instance_id = std::move(instance);
    f.query = "sodium";
    f.sort = "relevance";
    return f;
  }

  Result<json> search(const Filter& f) { return search_catalog(*inst->state, f, cache); }

  // The question mark ties the match to the version path with its query string; the search request
  // does not contain this text.
  std::size_t version_requests() const {
    auto targets = api_targets();
    return static_cast<std::size_t>(
        std::ranges::count_if(targets, [](const std::string& t) { return t.find("/version?") != std::string::npos; }));
  }

  std::shared_ptr<fakes::StretchClock> clock = std::make_shared<fakes::StretchClock>();
  std::unique_ptr<ContentInstance> inst;
  CompatibilityCache cache;
};

// Compares the exact request target for each filter, which fixes the order of the facet groups:
// project type, client side (mods only), game version, loaders, category.
TEST_F(CatalogSearch, RequestTargets) {
  const std::string mod_groups = R"(["project_type:\"mod\""],["client_side:required","client_side:optional"])";
  // Sits exactly at the limit of 120 characters although it is 360 bytes long, so a limit counted
  // in bytes would refuse it.
  const std::string chinese = [] {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "模";
    return text;
  }();
  struct Case {
    const char* name;
    json libraries;
    std::string loader;
    Filter filter;
    std::string target;
  };
  // Takes the filter by value, so each case changes its own copy.
  auto with = [&](Filter f, auto change) {
    change(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"no instance", testing::fabric_libraries(), "Fabric", filter("mods", std::nullopt),
       search_target("sodium", "[" + mod_groups + "]")},
      {"empty instance id is none", testing::fabric_libraries(), "Fabric", filter("mods", ""),
       search_target("sodium", "[" + mod_groups + "]")},
      {"forge: four groups", testing::fabric_libraries(), "Forge", filter(),
       search_target("sodium", "[" + mod_groups + R"(,["versions:\"1.20.1\""],["categories:\"forge\""]])")},
      {"quilt and fabric in one group", testing::fabric_libraries(), "Quilt", filter(),
       search_target("sodium",
                     "[" + mod_groups + R"(,["versions:\"1.20.1\""],["categories:\"quilt\"","categories:\"fabric\""]])")},
      {"category, sort and offset", testing::fabric_libraries(), "Fabric",
       with(filter("mods", std::nullopt),
            [](Filter& f) {
              f.category = "magic";
              f.sort = "downloads";
              // The highest offset accepted; 9901 is refused in the next test.
              f.offset = 9900;
            }),
       search_target("sodium", "[" + mod_groups + R"(,["categories:\"magic\""]])", "downloads", 9900)},
      {"empty query", testing::fabric_libraries(), "Fabric",
       with(filter("mods", std::nullopt), [](Filter& f) { f.query = ""; }), search_target("", "[" + mod_groups + "]")},
      {"query of spaces", testing::fabric_libraries(), "Fabric",
       with(filter("mods", std::nullopt), [](Filter& f) { f.query = "  \u3000 "; }),
       search_target("", "[" + mod_groups + "]")},
      {"120 Chinese characters, trimmed", testing::fabric_libraries(), "Fabric",
       with(filter("mods", std::nullopt), [&](Filter& f) { f.query = chinese; }),
       search_target(percent_encode_query(chinese), "[" + mod_groups + "]")},
      {"resources", testing::fabric_libraries(), "Fabric", filter("resources"),
       search_target("sodium", R"([["project_type:\"resourcepack\""],["versions:\"1.20.1\""],["categories:\"minecraft\""]])")},
      {"shaders: iris then optifine", shader_libraries(), "Fabric", filter("shaders"),
       search_target("sodium",
                     R"([["project_type:\"shader\""],["versions:\"1.20.1\""],["categories:\"iris\"","categories:\"optifine\""]])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_instance(c.libraries, c.loader);
    // Must follow use_instance, as the jar belongs to the instance just created.
    if (c.filter.kind == "shaders") inst->jar("iris.jar", {{"fabric.mod.json", R"({"id":"iris"})"}});
    serve_page(page(0));
    // The request log spans all cases, so each one is measured from its own starting count.
    const std::size_t before = api_targets().size();
    auto answer = search(c.filter);
    ASSERT_TRUE(answer) << answer.error();
    auto targets = api_targets();
    // The page has no hits, so no version checks follow and the search itself is the only new
    // request.
    ASSERT_EQ(targets.size(), before + 1);
    EXPECT_EQ(targets.back(), c.target);
    if (c.filter.kind == "shaders") {
      EXPECT_EQ((*answer)["shader_loaders"], json({"iris", "optifine"}));
    }
  }
}

// Goes through the command, so it covers both the reading of the arguments and the limits in
// search_catalog. The probe hosts answer during the loop; each refusal therefore comes from the
// filter and not from being offline.
TEST_F(CatalogSearch, RefusalsReachNoModrinth) {
  platform::HeadlessApp app;
  state::AppContext ctx{app, inst->state};
  // Leaves out kind and instance_id, which are optional; the other four keys are present so that
  // each case breaks just one thing.
  const json base = {{"query", "x"}, {"category", ""}, {"sort", "relevance"}, {"offset", 0}};
  auto with = [&](const char* key, json value) {
    json f = base;
    f[key] = std::move(value);
    return f;
  };
  auto without = [&](const char* key) {
    json f = base;
    f.erase(key);
    return f;
  };
  // Messages with this prefix come from reading the arguments; the cases without it read well but
  // hold a value that is not allowed.
  const std::string arg = "invalid args `filter` for command `mod_catalog_search`: ";
  struct Case {
    json filter;
    std::string message;
  };
  const std::vector<Case> cases = {
      {with("query", std::string(121, 'a')), kFilterInvalid},
      {with("sort", "Downloads"), kFilterInvalid},
      {with("offset", 9901), kFilterInvalid},
      {with("kind", "mod"), "请选择模组、光影包或材质包。"},
      {with("category", "Optimization"), "模组分类无效。"},
      {with("page", 1), arg + "unknown field `page`, expected one of `kind`, `instance_id`, `query`, `category`, `sort`, `offset`"},
      {with("offset", -1), arg + "invalid value: integer `-1`, expected u32"},
      {with("query", 5), arg + "invalid type: integer `5`, expected a string"},
      {without("sort"), arg + "missing field `sort`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.dump());
    auto answer = mod_catalog_search_command(ctx, {{"filter", c.filter}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.message);
  }
  // With both probe hosts failing, the valid base filter can only be refused for being offline.
  fakes::Route down;
  down.status = 503;
  server.route("www.baidu.com", "/", down);
  server.route("www.cloudflare.com", "/", down);
  auto offline = mod_catalog_search_command(ctx, {{"filter", base}});
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "当前离线。只可启动或管理已有实例；连接网络后重试。");
  // Covers the whole test: neither the refused filters nor the offline call sent a request to
  // Modrinth.
  EXPECT_TRUE(api_targets().empty());
}

// An instance that cannot use the kind gets a successful answer with a notice. Comparing the whole
// object also catches a key too many, and the empty request log shows that the search returned
// before asking Modrinth.
TEST_F(CatalogSearch, NoUsableLoaderAnswersSevenKeysWithoutARequest) {
  struct Case {
    json libraries;
    std::string loader;
    std::string kind;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {json::array(), "Vanilla", "mods", "这个实例暂不支持模组。请选择 Fabric、Quilt、Forge 或 NeoForge 实例。"},
      {testing::fabric_libraries(), "Fabric", "shaders",
       "未检测到已启用的 Iris 或 OptiFine。请先安装适合这个实例的光影加载组件。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    use_instance(c.libraries, c.loader);
    auto answer = search(filter(c.kind));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json({{"hits", json::array()},
                             {"total_hits", 0},
                             {"source", "modrinth"},
                             {"notice", c.notice},
                             {"shader_loaders", json::array()},
                             {"installed", json::array()},
                             {"compatible", false}}));
  }
  EXPECT_TRUE(api_targets().empty());
}

TEST_F(CatalogSearch, KeepsFittingHitsInModrinthOrder) {
  inst->jar("a.jar", {{"fabric.mod.json", R"({"id":"a"})"}});
  serve_page(page(16, 4321));
  // Five of the 16 projects serve no version, which leaves the eleven expected below. Delays run
  // from 160 ms for P0 down to 10 ms for P15.
  const std::set<int> unfit = {1, 4, 7, 10, 13};
  for (int i = 0; i < 16; ++i) {
    const std::string p = "P" + std::to_string(i);
    // Later hits answer sooner, so finishing order differs from hit order.
    serve_versions(p, unfit.contains(i) ? json::array() : fitting_versions(p), std::chrono::milliseconds(10 * (16 - i)));
  }
  auto answer = search(filter());
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> kept;
  for (const auto& hit : (*answer)["hits"]) kept.push_back(hit["project_id"]);
  EXPECT_EQ(kept, (std::vector<std::string>{"P0", "P2", "P3", "P5", "P6", "P8", "P9", "P11", "P12", "P14", "P15"}));
  // Still Modrinth's own total, not the eleven hits kept.
  EXPECT_EQ((*answer)["total_hits"], 4321);
  EXPECT_EQ((*answer)["offset"], 0);
  EXPECT_EQ((*answer)["limit"], 16);
  EXPECT_EQ((*answer)["extra"], "kept");
  EXPECT_EQ((*answer)["compatible"], true);
  EXPECT_EQ((*answer)["source"], "modrinth");
  EXPECT_EQ((*answer)["shader_loaders"], json::array());
  ASSERT_EQ((*answer)["installed"].size(), 1u);
  EXPECT_EQ((*answer)["installed"][0]["file"], "a.jar");
  // The jar gives only a mod id, so its record has a null project_id.
  EXPECT_EQ((*answer)["installed"][0]["project_id"], nullptr);
  // Keys in ascending byte order at every level, the installed records included.
  const std::string text = nlohmann::ordered_json(*answer).dump();
  EXPECT_LT(text.find("\"compatible\""), text.find("\"hits\""));
  EXPECT_LT(text.find("\"enabled\""), text.find("\"file\""));
  // The checks ran with the instance's version and loaders.
  for (const auto& t : api_targets()) {
    if (t.find("/version?") != std::string::npos) {
      EXPECT_NE(t.find("1.20.1"), std::string::npos) << t;
    }
  }
}

// One bad hit fails the whole page instead of being dropped, even though the other three fit.
TEST_F(CatalogSearch, AHitWithoutProjectIdFailsTheSearch) {
  json answer = page(4);
  answer["hits"][2].erase("project_id");
  serve_page(answer);
  for (int i = 0; i < 4; ++i) serve_versions("P" + std::to_string(i), fitting_versions("P" + std::to_string(i)));
  auto result = search(filter());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Modrinth 项目缺少ID");
}

// P2 is among the first four checks and holds its worker for 400 ms. The other workers move on to
// P5, which fails after 30 ms, so its 503 is recorded before the 500 of P2. A rule that took the
// first failure in hit order would report P2.
TEST_F(CatalogSearch, TheFirstFailureToFinishWinsAndEveryCheckRuns) {
  serve_page(page(16));
  for (int i = 0; i < 16; ++i) serve_versions("P" + std::to_string(i), fitting_versions("P" + std::to_string(i)));
  serve_versions("P2", json::object(), 400ms, 500);  // started first, finishes last
  serve_versions("P5", json::object(), 30ms, 503);
  auto result = search(filter());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("503"), std::string::npos) << result.error();
  // One request per hit: a failure neither stops the later checks nor causes a repeat.
  EXPECT_EQ(version_requests(), 16u);
}

// The 60 ms delay makes the checks overlap, so the log of received and answered times shows how
// many ran at once.
TEST_F(CatalogSearch, NeverMoreThanFourChecksInFlight) {
  serve_page(page(16));
  for (int i = 0; i < 16; ++i)
    serve_versions("P" + std::to_string(i), fitting_versions("P" + std::to_string(i)), 60ms);
  ASSERT_TRUE(search(filter()));
  std::vector<fakes::LoggedRequest> checks;
  // The logged path has no query string, hence ends_with here and not the "/version?" used for
  // targets.
  for (const auto& r : server.requests())
    if (r.path.ends_with("/version")) checks.push_back(r);
  ASSERT_EQ(checks.size(), 16u);
  std::size_t peak = 0;
  for (const auto& a : checks) {
    // Counts the checks open at the moment a was received, a itself included. The number in flight
    // rises only when a check starts, so looking at the starts is enough to find the peak.
    const auto overlapping = std::ranges::count_if(
        checks, [&](const fakes::LoggedRequest& b) { return b.received <= a.received && a.received < b.answered; });
    peak = std::max(peak, static_cast<std::size_t>(overlapping));
  }
  // Equality tests both sides: five would break the limit, and three would mean that a worker
  // stood idle.
  EXPECT_EQ(peak, 4u);
  // Started in hit order.
  for (std::size_t i = 0; i + 4 < checks.size(); ++i) EXPECT_LE(checks[i].received, checks[i + 4].received);
}

TEST_F(CatalogSearch, OutcomesAreReusedFor299Seconds) {
  serve_page(page(16));
  for (int i = 0; i < 16; ++i) {
    const std::string p = "P" + std::to_string(i);
    // Odd projects have no version, so eight of 16 fit. The later counts also show that "no
    // version" is cached like a hit.
    serve_versions(p, i % 2 ? json::array() : fitting_versions(p));
  }
  ASSERT_TRUE(search(filter()));
  // One search plus 16 checks. At 299 s only the search is sent again (18); at 300 s the outcomes
  // have expired and all 17 requests are repeated (35).
  EXPECT_EQ(api_targets().size(), 17u);
  clock->advance(299s);
  auto again = search(filter());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["hits"].size(), 8u);
  EXPECT_EQ(api_targets().size(), 18u);
  clock->advance(1s);
  ASSERT_TRUE(search(filter()));
  EXPECT_EQ(api_targets().size(), 35u);
}

TEST_F(CatalogSearch, AFailedCheckStoresNothing) {
  serve_page(page(2));
  serve_versions("P0", json::array());
  serve_versions("P1", json::object(), 0ms, 500);
  ASSERT_FALSE(search(filter()));
  // The "no version" outcome stays stored; the failure does not.
  EXPECT_EQ(cache.size(), 1u);
  // Read from the clock the state uses, so the lookups see the entries at the age they have for
  // the search.
  const auto now = unix_secs_from(clock->now());
  // The result has three layers: whether the lookup worked, whether an outcome is stored, and
  // whether that outcome holds a version. P0 is stored without a version; for P1 the lookup works
  // but finds nothing stored.
  auto none = cache.lookup(CompatibilityCache::key("mods", "P0", "1.20.1", {"fabric"}), now);
  ASSERT_TRUE(none && none->has_value());
  EXPECT_FALSE(none->value().has_value());
  EXPECT_FALSE(cache.lookup(CompatibilityCache::key("mods", "P1", "1.20.1", {"fabric"}), now)->has_value());
}

// The size is checked before the new entry goes in, and a purge needs more than 512 entries. With
// 513 fresh ones, dropping the stale frees nothing, so all go and 1 remains. With 400 stale and
// 113 fresh, 113 stay and the new one makes 114. Exactly 512 triggers nothing, so even 100 stale
// ones stay and the count becomes 513.
TEST(CompatibilityCacheStore, PurgesAbove512Entries) {
  struct Case {
    const char* name;
    int stale;
    int fresh;
    std::size_t after;
  };
  const std::vector<Case> cases = {
      {"513 fresh: emptied, then the new one", 0, 513, 1},
      {"stale ones go first", 400, 113, 114},
      {"512 are kept as they are", 100, 412, 513},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompatibilityCache cache;
    // Stored at 1000, these are 300 s old when "new" arrives at 1300, which is just old enough to
    // be stale.
    for (int i = 0; i < c.stale; ++i) ASSERT_TRUE(cache.store("s" + std::to_string(i), 1000, std::nullopt));
    for (int i = 0; i < c.fresh; ++i) ASSERT_TRUE(cache.store("f" + std::to_string(i), 1300, std::nullopt));
    ASSERT_TRUE(cache.store("new", 1300, json::object()));
    EXPECT_EQ(cache.size(), c.after);
  }
}

TEST(CompatibilityCacheStore, AgeCountsFromTheStoreAndAFutureTimeIsFresh) {
  CompatibilityCache cache;
  ASSERT_TRUE(cache.store("k", 1000, json{{"id", "V"}}));
  EXPECT_TRUE(cache.lookup("k", 1299)->has_value());
  EXPECT_FALSE(cache.lookup("k", 1300)->has_value());
  // Also shows that the expired lookup at 1300 did not remove the entry.
  EXPECT_TRUE(cache.lookup("k", 10)->has_value());
  // Loaders are joined in the order given, so the same loaders in another order would make another
  // key.
  EXPECT_EQ(CompatibilityCache::key("shaders", "P", "1.20.1", {"iris", "optifine"}), "shaders:P:1.20.1:iris,optifine");
  // A broken cache reports an error from lookup, which callers can tell from an entry that is not
  // there.
  cache.mark_broken();
  EXPECT_EQ(cache.lookup("k", 1000).error(), "目录缓存锁定失败");
}

}  // namespace
}  // namespace quendari::content
