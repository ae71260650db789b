/*
 * Checks the metadata parsers on in-memory texts, with no jar involved. The JSON cases run from a
 * table through a helper that starts each one with an empty record, the TOML lines go straight
 * into a record, and the last test feeds both parsers far more declarations than a record keeps.
 */
#include "content/mod_metadata.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quendari::content {
namespace {

using Texts = std::vector<std::string>;

struct Found {
  Texts ids;
  Texts names;
  std::string version;
};

Found json_metadata(MetadataKind kind, std::string_view text) {
  LocalMod mod;
  add_json_metadata(kind, text, mod);
  return {mod.ids, mod.names, mod.version};
}

TEST(ModMetadata, JsonKinds) {
  struct Case {
    MetadataKind kind;
    const char* text;
    Texts ids;
    Texts names;
    std::string version;
  };
  const std::string long_version(150, 'v');
  // A numeric id falls back to modid, a top-level name beats the one under metadata, and a numeric
  // version leaves the field empty. The fabric kind takes nothing from an array or from truncated
  // JSON. The legacy kind takes only an array, skips its string element and ends with the last
  // version, 2.
  const Case cases[] = {
      {MetadataKind::fabric, R"({"id":"sodium","name":"Sodium","version":"0.5"})", {"sodium"}, {"Sodium"}, "0.5"},
      {MetadataKind::fabric, R"({"id":5,"modid":"m","metadata":{"name":"Meta"}})", {"m"}, {"Meta"}, ""},
      {MetadataKind::fabric, R"({"name":"N","metadata":{"name":"Meta"},"version":7})", {}, {"N"}, ""},
      {MetadataKind::fabric, R"([{"id":"x"}])", {}, {}, ""},
      {MetadataKind::fabric, R"({"id":"x",)", {}, {}, ""},
      {MetadataKind::quilt, R"({"id":"outer","quilt_loader":{"id":"q","metadata":{"name":"Quilted"},"version":"2"}})",
       {"q"}, {"Quilted"}, "2"},
      {MetadataKind::quilt, R"({"id":"outer"})", {}, {}, ""},
      {MetadataKind::legacy, R"({"modid":"single","name":"S"})", {}, {}, ""},
      {MetadataKind::legacy, R"([{"modid":"a","version":"1"},"x",{"modid":"b","name":"B","version":"2"}])",
       {"a", "b"}, {"B"}, "2"},
  };
  for (const auto& c : cases) {
    Found f = json_metadata(c.kind, c.text);
    EXPECT_EQ(f.ids, c.ids) << c.text;
    EXPECT_EQ(f.names, c.names) << c.text;
    EXPECT_EQ(f.version, c.version) << c.text;
  }
  // fmt rather than string `+`: GCC 12 misjudges the inlined concatenation as out of bounds.
  Found cut = json_metadata(MetadataKind::fabric, fmt::format(R"({{"version":"{}版本"}})", std::string(99, 'v')));
  // 99 letters and two Chinese characters make 101 characters. The cut keeps 100 of them, which
  // are 102 bytes, so the limit counts characters and does not split one.
  EXPECT_EQ(cut.version, fmt::format("{}版", std::string(99, 'v')));
}

TEST(ModMetadata, TomlLines) {
  LocalMod mod;
  add_toml_metadata(
      "modLoader=\"javafml\"\r\n"
      "[[mods]]\n"
      "  modId = \"alpha\"  \r\n"
      "displayName=\"My Mod\"\n"
      "modId='abc'\n"
      "modId\n"
      "displayName = \"\"quoted\"' \n"
      "[[dependencies.alpha]]\n"
      "    modId=\"forge\"\n"
      "description='''x = y'''\n"
      "modId=" + std::string(130, 'z') + "\n",
      mod);
  // The bare modId line has no equals sign and adds nothing, while the modId under the
  // dependencies table counts like any other. The 130 letters are cut to 120.
  EXPECT_EQ(mod.ids, (Texts{"alpha", "abc", "forge", std::string(120, 'z')}));
  EXPECT_EQ(mod.names, (Texts{"My Mod", "quoted"}));
  EXPECT_EQ(mod.version, "");
}

// A 128 KiB mods.toml of 16,000 modId lines, or an mcmod.info of as many
// entries, gives the first 64 identifiers and names and nothing more.
TEST(ModMetadata, AFloodOfDeclarationsIsCapped) {
  std::string toml;
  Texts first_ids;
  for (int i = 0; i < 16'000; ++i) {
    // Each pass declares one identifier and one name, so both lists run into the cap.
    toml += fmt::format("modId=\"m{}\"\ndisplayName=\"n{}\"\n", i, i);
    if (i < 64) first_ids.push_back(fmt::format("m{}", i));
  }
  LocalMod mod;
  add_toml_metadata(toml, mod);
  // Comparing the values, not just the count, shows that the earliest declarations, m0 to m63, are
  // the ones kept.
  EXPECT_EQ(mod.ids, first_ids);
  EXPECT_EQ(mod.names.size(), kMaxModsPerJar);

  std::string info = "[";
  for (int i = 0; i < 16'000; ++i) info += fmt::format("{}{{\"modid\":\"m{}\",\"name\":\"n{}\"}}", i ? "," : "", i, i);
  info += "]";
  const auto found = json_metadata(MetadataKind::legacy, info);
  EXPECT_EQ(found.ids, first_ids);
  EXPECT_EQ(found.names.size(), kMaxModsPerJar);
}

}  // namespace
}  // namespace quendari::content
