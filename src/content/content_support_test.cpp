/*
 * Checks loader detection first on bare JSON and then on instances built on disk by
 * ContentInstance. Some disk tests add jars and run the detection again, so they also rely on
 * nothing being remembered between calls. By default such an instance uses Fabric libraries and
 * game 1.20.1, and a test that needs a plain game passes its own libraries.
 */
#include "content/content_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;

TEST(LoaderMarkers, TableInTheirOwnOrder) {
  struct Case {
    const char* libraries;
    std::optional<std::string_view> marker;
  };
  // Rows two and three hold two markers each and show that table order wins: the Quilt record
  // yields fabricmc, and minecraftforge beats neoforged although it comes later in the text. A
  // marker in a url counts too, since the whole text is searched.
  const Case cases[] = {
      {R"([{"name":"net.fabricmc:fabric-loader:0.15"}])", "fabricmc"},
      {R"([{"name":"org.quiltmc:quilt-loader:0.26"},{"name":"net.fabricmc:intermediary:1.20.1"}])", "fabricmc"},
      {R"([{"name":"net.neoforged:neoforge:21.1"},{"name":"net.minecraftforge:forge:47"}])", "minecraftforge"},
      {R"([{"name":"net.neoforged.fancymodloader:loader:4"}])", "neoforged"},
      {R"([{"name":"ORG.QUILTMC:QUILT-LOADER:0.26"}])", "quiltmc"},
      {R"([{"url":"https://maven.fabricmc.net/"}])", "fabricmc"},
      {R"([{"name":"com.mojang:brigadier:1.1"}])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loader_marker_in(json::parse(c.libraries)), c.marker) << c.libraries;
}

TEST(ModJsonId, OnlyAStringIdOfAnObject) {
  EXPECT_EQ(mod_json_id(json::parse(R"({"id":"iris"})")), "iris");
  EXPECT_EQ(mod_json_id(json::parse(R"({"id":5})")), std::nullopt);
  EXPECT_EQ(mod_json_id(json::parse(R"(["iris"])")), std::nullopt);
}

TEST(ContentSupportFacts, IrisCountsOnlyEnabledAndExact) {
  ContentInstance inst;
  auto support = [&] { return detect_content_support(*inst.state, inst.instance); };
  auto without_mods = support();
  ASSERT_TRUE(without_mods.has_value()) << without_mods.error();
  // The values follow the field order: game_version, mod_loader, shaders, simulation_distance,
  // iris, optifine. The Fabric loader and 1.20.1 account for the two true ones.
  EXPECT_EQ(*without_mods, (ContentSupport{"1.20.1", true, false, true, false, false}));

  // Three near misses: a disabled jar, an id in the wrong case, and a jar without fabric.mod.json.
  inst.jar("iris.jar.disabled", {{"fabric.mod.json", R"({"id":"iris"})"}});
  inst.jar("capital.jar", {{"fabric.mod.json", R"({"id":"Iris"})"}});
  inst.jar("quilted.jar", {{"quilt.mod.json", R"({"quilt_loader":{"id":"iris"}})"}});
  EXPECT_FALSE(support()->iris);
  EXPECT_EQ(require_content_support(*inst.state, inst.instance, "shaders"),
            fail("未检测到 Iris 或 OptiFine。安装兼容的光影组件后可管理光影包。"));
  EXPECT_EQ(shader_loader_present(*inst.state, inst.instance), std::vector<std::string>{});

  inst.jar("IRIS-1.7.JAR", {{"fabric.mod.json", R"({"id":"iris"})"}});
  EXPECT_TRUE(support()->iris);
  EXPECT_TRUE(support()->shaders);
  EXPECT_TRUE(require_content_support(*inst.state, inst.instance, "shaders").has_value());
  EXPECT_EQ(shader_loader_present(*inst.state, inst.instance), std::vector<std::string>{"iris"});
}

TEST(ContentSupportFacts, OptiFineFromClassesOrLibraries) {
  for (std::string_view entry : kOptiFineClassEntries) {
    // A new instance for each entry, so a jar from an earlier round cannot make the test pass.
    ContentInstance inst;
    inst.jar("of.jar", {{std::string(entry), "cafebabe"}});
    inst.jar("of-off.jar.disabled", {{"optifine/Config.class", "x"}});
    auto support = detect_content_support(*inst.state, inst.instance);
    ASSERT_TRUE(support.has_value()) << support.error();
    EXPECT_TRUE(support->optifine) << entry;
    EXPECT_FALSE(support->iris);
  }
  // OptiFine comes from the libraries alone here. Its name holds no loader marker, so shaders are
  // allowed while mods are refused.
  ContentInstance library(json::parse(R"([{"name":"OptiFine:OptiFine:1.20.1_HD_U_I6"}])"), "原版");
  auto support = detect_content_support(*library.state, library.instance);
  ASSERT_TRUE(support.has_value()) << support.error();
  EXPECT_TRUE(support->optifine && support->shaders);
  EXPECT_FALSE(support->mod_loader);
  EXPECT_EQ(shader_loader_present(*library.state, library.instance), std::vector<std::string>{"optifine"});
  EXPECT_EQ(require_content_support(*library.state, library.instance, "mods"),
            fail("此实例未检测到模组加载器，不能管理模组。"));
  EXPECT_TRUE(require_content_support(*library.state, library.instance, "resources").has_value());
}

TEST(ContentSupportFacts, SimulationDistanceFollowsTheCoreGameVersion) {
  ContentInstance old_game(json::array(), "原版", "1.17.1");
  EXPECT_FALSE(detect_content_support(*old_game.state, old_game.instance)->simulation_distance);
  ContentInstance new_game(json::array(), "原版", "1.18");
  auto support = detect_content_support(*new_game.state, new_game.instance);
  // The instance's version is 1.18-loader; the core version comes from the record it inherits
  // from.
  EXPECT_EQ(support->game_version, "1.18");
  EXPECT_TRUE(support->simulation_distance);

  // A version without a record has to be an error, not a set of false values.
  state::Instance missing = new_game.instance;
  missing.version = "does-not-exist";
  EXPECT_FALSE(detect_content_support(*new_game.state, missing).has_value());
}

}  // namespace
}  // namespace quendari::content
