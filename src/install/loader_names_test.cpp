/*
 * Pins the loader tables: exact key to display name, detection from record text, the ids an
 * instance accepts, and the check of a mod's ids against them. The cases concentrate on names that
 * overlap, such as "forge" inside "neoforge", and on records that mention two loaders at once.
 */
#include "install/loader_names.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quendari::install {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

TEST(LoaderNames, DisplayNameTable) {
  EXPECT_EQ(loader_display_name("fabric"), "Fabric");
  EXPECT_EQ(loader_display_name("quilt"), "Quilt");
  EXPECT_EQ(loader_display_name("forge"), "Forge");
  EXPECT_EQ(loader_display_name("neoforge"), "NeoForge");
  // Only the lower-case key is known; a display name passed as a key falls through to the default.
  EXPECT_EQ(loader_display_name("Fabric"), "原版");
  EXPECT_EQ(loader_display_name(""), "原版");
}

TEST(LoaderNames, DetectionFromLibrariesTable) {
  // Builds a record whose `libraries` list holds one object per name, the shape the detection
  // usually meets.
  const auto names = [](std::initializer_list<const char*> list) {
    json libraries = json::array();
    for (const char* name : list) libraries.push_back({{"name", name}});
    return json{{"libraries", libraries}};
  };
  // Both loaders are present and Fabric comes first in the list, so the result shows that table
  // order decides, not position in the record.
  EXPECT_EQ(detect_loader_from_libraries(names({"net.fabricmc:fabric-loader:0.15", "org.quiltmc:quilt-loader:0.2"})), "Quilt");
  EXPECT_EQ(detect_loader_from_libraries(json{{"mainClass", "org.quiltmc.loader.impl.launch.knot.KnotClient"}}), "Quilt");
  EXPECT_EQ(detect_loader_from_libraries(names({"net.minecraftforge:forge:1", "net.neoforged:neoforge:20.4"})), "NeoForge");
  // No library is needed: "neoforge" is found in the lowered id, and it is tested ahead of the
  // Forge needles.
  EXPECT_EQ(detect_loader_from_libraries(json{{"id", "NeoForge-20.4"}}), "NeoForge");
  EXPECT_EQ(detect_loader_from_libraries(names({"net.fabricmc:fabric-loader:0.15"})), "Fabric");
  EXPECT_EQ(detect_loader_from_libraries(json{{"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}}), "Fabric");
  EXPECT_EQ(detect_loader_from_libraries(names({"net.minecraftforge:forge:1.12.2"})), "Forge");
  // "net.minecraftforge:" does not occur here; the shorter "minecraftforge:" in the last row
  // catches it.
  EXPECT_EQ(detect_loader_from_libraries(names({"old.minecraftforge:x:1"})), "Forge");
  EXPECT_EQ(detect_loader_from_libraries(names({"cpw.mods:modlauncher:10"})), "Forge");
  EXPECT_EQ(detect_loader_from_libraries(names({"cpw.mods:bootstraplauncher:1"})), "Forge");
  // Matches "fmltweaker" only because the record text is lowered first.
  EXPECT_EQ(detect_loader_from_libraries(json{{"tweakers", "FMLTweaker"}}), "Forge");
  EXPECT_EQ(detect_loader_from_libraries(names({"org.ow2.asm:asm:9.6"})), "原版");
  // Text that is not valid UTF-8 must not stop the detection.
  EXPECT_EQ(detect_loader_from_libraries(json{{"bad", "\xff\xfe"}, {"x", "net.fabricmc:a"}}), "Fabric");
}

TEST(LoaderNames, AcceptedModLoadersTable) {
  EXPECT_EQ(accepted_mod_loaders("NeoForge"), Ids{"neoforge"});
  EXPECT_EQ(accepted_mod_loaders("neoforge"), Ids{"neoforge"});
  EXPECT_EQ(accepted_mod_loaders("Fabric"), Ids{"fabric"});
  // The extra parentheses are required, since braces do not shield the comma from the macro's
  // argument splitting.
  EXPECT_EQ(accepted_mod_loaders("Quilt"), (Ids{"quilt", "fabric"}));
  EXPECT_EQ(accepted_mod_loaders("Forge"), Ids{"forge"});
  EXPECT_EQ(accepted_mod_loaders("原版"), Ids{});
  EXPECT_EQ(accepted_mod_loaders(""), Ids{});
}

TEST(LoaderNames, ModLoaderAccepted) {
  EXPECT_TRUE(mod_loader_accepted({}, {"fabric"}));
  EXPECT_TRUE(mod_loader_accepted({"fabric"}, {"quilt", "fabric"}));
  // Passes by the special case for Fabric mods under Quilt, as the accepted list itself lacks
  // "fabric".
  EXPECT_TRUE(mod_loader_accepted({"fabric"}, {"quilt"}));
  EXPECT_FALSE(mod_loader_accepted({"quilt"}, {"fabric"}));
  EXPECT_TRUE(mod_loader_accepted({"forge", "neoforge"}, {"neoforge"}));
  // Ids are compared whole, so "forge" does not match inside "neoforge". Case matters too, as the
  // last expectation shows.
  EXPECT_FALSE(mod_loader_accepted({"forge"}, {"neoforge"}));
  EXPECT_FALSE(mod_loader_accepted({"Fabric"}, {"fabric"}));
}

}  // namespace
}  // namespace quendari::install
