/*
 * Checks both public functions with tables: which texts count as a game version, and which version
 * a record gives. The rows of a table share one assertion, so a failure prints the id or the
 * case's description to tell them apart.
 */
#include "install/game_version_id.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quendari::install {
namespace {

using nlohmann::json;

TEST(GameVersionId, Table) {
  for (const char* id : {"1.20.1", "1.21", "1.20.5-rc1", "1.8-pre3", "25.1", "24.3.2-snapshot-1", "25.2-rc1",
                         "24w14a", "b1.7.3", "a1.2.6_04", "a1.0"}) {
    EXPECT_TRUE(is_minecraft_version_id(id)) << id;
  }
  // Near misses: a valid id with more text around it, trailing white space, a missing or doubled
  // last letter, an unknown first letter, and digits that aren't ASCII.
  for (const char* id : {"1.20.1-forge-47.2.0", "fabric-loader-0.15.11-1.20.1", "1.20.1 ", "1.20.1\n", "", "1",
                         "2.0", "1.20.1-snapshot1", "24w14", "24w14aa", "c1.2", "1.٢٠"}) {
    EXPECT_FALSE(is_minecraft_version_id(id)) << id;
  }
}

TEST(ExtractGameVersion, Table) {
  // Some rows pin which source wins when two hold a version, such as 1.7.10 from the arguments
  // over 1.20.1 from a library. In the old argument form, the tab and the run of spaces must split
  // cleanly, so that 1.7.10 is the word right after --fml.mcVersion.
  const struct {
    const char* what;
    const char* record;
    // nullopt marks a record that must give no version.
    std::optional<std::string> expected;
  } cases[] = {
      {"clientVersion before inheritsFrom", R"({"clientVersion":"1.20.1","inheritsFrom":"1.19.4"})", "1.20.1"},
      {"invalid candidates are passed over", R"({"clientVersion":"custom","gameVersion":"1.19.2"})", "1.19.2"},
      {"inheritsFrom", R"({"inheritsFrom":"1.19.4"})", "1.19.4"},
      {"game patch", R"({"patches":[{"id":"other","version":"1.2.3"},{"id":"game","version":"1.16.5"}]})", "1.16.5"},
      {"net.minecraft patch", R"({"patches":[{"id":"net.minecraft","version":"1.12.2"}]})", "1.12.2"},
      {"fml argument, new form",
       R"({"id":"1.20.1-forge-47.2.0","arguments":{"game":["--launchTarget",{"rules":[]},"--fml.mcVersion","1.20.1"]}})",
       "1.20.1"},
      {"fml argument, old form", R"({"minecraftArguments":"--tweakClass x\t--fml.mcVersion   1.7.10 --y"})", "1.7.10"},
      {"fml argument as last word", R"({"minecraftArguments":"--fml.mcVersion"})", std::nullopt},
      {"intermediary", R"({"libraries":[{"name":"net.fabricmc:intermediary:1.20.1"}]})", "1.20.1"},
      {"forge library", R"({"libraries":[{"name":"net.minecraftforge:forge:1.12.2-14.23.5.2860"}]})", "1.12.2"},
      {"client library with classifier", R"({"libraries":[{"name":"net.minecraft:client:1.20.1:srg"}]})", "1.20.1"},
      {"OptiFine", R"({"libraries":[{"name":"optifine:OptiFine:1.20.1_HD_U_I6"}]})", "1.20.1"},
      {"arguments before libraries",
       R"({"minecraftArguments":"--fml.mcVersion 1.7.10","libraries":[{"name":"net.fabricmc:intermediary:1.20.1"}]})",
       "1.7.10"},
      {"unrelated libraries", R"({"libraries":[{"name":"org.ow2.asm:asm:9.6"}]})", std::nullopt},
      {"not an object", "[]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_game_version(json::parse(c.record)), c.expected) << c.what;
}

}  // namespace
}  // namespace quendari::install
