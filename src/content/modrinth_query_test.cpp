/*
 * Checks the encoder, the kind names and the loader choice with fixed inputs and outputs; no
 * fixture or server is needed.
 */
#include "content/modrinth_query.hpp"

#include <gtest/gtest.h>

namespace quendari::content {
namespace {

using Names = std::vector<std::string>;

TEST(ModrinthQuery, PercentEncoding) {
  EXPECT_EQ(percent_encode_query("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode_query("fabric api/+?"), "fabric%20api%2F%2B%3F");
  // The encoder works on bytes, so one character of three UTF-8 bytes becomes three escapes.
  EXPECT_EQ(percent_encode_query("钠"), "%E9%92%A0");
  EXPECT_EQ(percent_encode_query(R"([["project_type:mod"]])"), "%5B%5B%22project_type%3Amod%22%5D%5D");
}

TEST(ModrinthQuery, ContentKinds) {
  EXPECT_EQ(normalize_content_kind("mods"), "mod");
  EXPECT_EQ(normalize_content_kind("shaders"), "shader");
  EXPECT_EQ(normalize_content_kind("resources"), "resourcepack");
  // Matching is exact: the already translated "mod", a capital letter, an unknown kind and an
  // empty text are all refused.
  for (const char* bad : {"mod", "Mods", "screenshots", ""}) {
    EXPECT_EQ(normalize_content_kind(bad), fail("内容类型须为 mods、shaders 或 resources。")) << bad;
  }
}

TEST(ModrinthQuery, LoaderFacetTable) {
  struct Case {
    const char* loader;
    const char* kind;
    Names expected;
  };
  // Loader texts match in any ASCII letter case and with extra text such as a version number. For
  // shaders and resources the loader is ignored, so even Fabric gives minecraft.
  const Case cases[] = {
      {"Fabric", "mods", {"fabric"}},
      {"Quilt", "mods", {"quilt", "fabric"}},
      // "fabric" is tested first, so a text naming both is Fabric.
      {"quilt-fabric", "mods", {"fabric"}},
      {"NeoForge 21.1", "mods", {"neoforge"}},
      {"Forge", "mods", {"forge"}},
      {"原版", "mods", {"minecraft"}},
      {"vanilla", "mods", {"minecraft"}},
      {"", "mods", {"minecraft"}},
      {"Fabric", "shaders", {"minecraft"}},
      {"Fabric", "resources", {"minecraft"}},
  };
  for (const auto& c : cases) EXPECT_EQ(loader_facet(c.loader, c.kind), c.expected) << c.loader << " " << c.kind;
}

}  // namespace
}  // namespace quendari::content
