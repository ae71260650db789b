/*
 * Checks the textured mesh from generated game resources through to decoded vertices and atlas
 * pixels. The Meshes fixture collects resources, writes them as a jar and builds a row of blocks;
 * `vertices` decodes the result, six vertices to a face, so face n starts at vertex 6 * n. The
 * ResourceSources tests lay out a game folder on disk and check the lookup order and which source
 * wins.
 */
#include "schematics/textured_mesh.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/base64.hpp"
#include "schematics/model_test_support.hpp"
#include "schematics/schematics_test_support.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::schematics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::cube_element;
using testing::GameResources;
using testing::png;

// A row of blocks along x, each slot's colour non-zero.
ParsedSchematic row_of(const std::vector<std::string>& names) {
  // Block i takes palette index i + 1, which leaves 0 for empty cells.
  ParsedSchematic parsed = testing::palette_of(names);
  parsed.dims = {static_cast<std::uint32_t>(names.size()), 1, 1};
  for (std::size_t i = 0; i < names.size(); ++i) {
    parsed.blocks.push_back(static_cast<std::uint16_t>(i + 1));
    // The mesh loop skips cells of colour 0, so a non-zero value is what gets the block drawn.
    parsed.colors.push_back(0xFF000001u);
  }
  return parsed;
}

// Mirrors the 24 byte vertex that build_textured_mesh appends: position, texture coordinates, then
// colour.
struct TexturedVertex {
  float x, y, z, u, v;
  std::uint8_t rgba[4];
};

std::vector<TexturedVertex> vertices(const TexturedMesh& mesh) {
  const std::string bytes = base64_decode_canonical(mesh.mesh_base64).value();
  std::vector<TexturedVertex> out(bytes.size() / 24);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // One copy of 20 bytes fills x to v, so the five floats must stay in this order.
    std::memcpy(&out[i].x, bytes.data() + i * 24, 20);
    std::memcpy(out[i].rgba, bytes.data() + i * 24 + 20, 4);
  }
  return out;
}

struct Meshes : ::testing::Test {
  fakes::TempDir dir;
  GameResources resources;
  // Writes the jar on each call, so resources have to be added before it.
  Result<TexturedMesh> mesh(const std::vector<std::string>& names, PreviewLimits limits = kLargeLimits) {
    resources.write_jar(dir / "client.jar");
    return build_textured_mesh(limits, row_of(names), {dir / "client.jar"});
  }
};

// A cube has 6 faces, so two blocks start from 12. Slab and stone lose one face at their contact,
// two glass blocks lose both.
TEST_F(Meshes, OnlyOpaqueFullNeighboursAndTheSameGlassHideFaces) {
  resources.cube_block("stone");
  // Alpha 100 makes the texture fail all_opaque.
  resources.cube_block("glass", {200, 220, 255, 100});
  resources.blockstate("oak_slab", {{"variants", {{"type=bottom", {{"model", "block/slab"}}}}}});
  // Half height: the slab covers just the lower part of the stone's side.
  resources.model("block/slab", {{"textures", {{"all", "block/stone"}}}, {"elements", {cube_element({0, 0, 0}, {16, 8, 16})}}});
  auto slab_stone = mesh({"oak_slab[type=bottom]", "stone"});
  ASSERT_TRUE(slab_stone) << slab_stone.error();
  EXPECT_EQ(slab_stone->faces, 11u);  // the slab's east face is gone, the stone's west face stays
  EXPECT_EQ(slab_stone->warning, "使用本机游戏模型和材质；动画与生物群系颜色为静态近似。");
  auto glass = mesh({"glass", "glass"});
  ASSERT_TRUE(glass) << glass.error();
  EXPECT_EQ(glass->faces, 10u);  // glass hides glass of its own name
}

TEST_F(Meshes, TintsAndTheFallbackWarning) {
  resources.texture("block/white", png(16, 16, {255, 255, 255, 255}));
  json tinted = cube_element();
  // Without a tint index tint_of would answer white for these faces.
  for (auto& [name, face] : tinted["faces"].items()) face["tintindex"] = 0;
  for (const char* block : {"water", "grass_block", "oak_leaves"}) {
    resources.model(std::string("block/") + block, {{"textures", {{"all", "block/white"}}}, {"elements", {tinted}}});
    resources.blockstate(block, {{"variants", {{"", {{"model", std::string("block/") + block}}}}}});
  }
  resources.write_jar(dir / "client.jar");
  // Placed apart, with two unknown states in the palette only.
  ParsedSchematic parsed = testing::palette_of({"water", "grass_block", "oak_leaves", "unknown_a", "unknown_b"});
  parsed.dims = {5, 1, 1};
  // The empty cells keep the blocks from touching, so each shows all 6 faces and their first faces
  // are 0, 6 and 12.
  parsed.blocks = {1, 0, 2, 0, 3};
  parsed.colors = {1, 0, 1, 0, 1};
  auto tints = build_textured_mesh(kLargeLimits, parsed, {dir / "client.jar"});
  ASSERT_TRUE(tints) << tints.error();
  // Both fallbacks come from unknown_a and unknown_b, which no cell uses: palette entries count
  // even when not placed.
  EXPECT_EQ(tints->warning,
            "使用本机游戏模型和材质；2 处模型或材质使用兼容外观。动态渲染器、动画与生物群系颜色为静态近似。");
  const auto v = vertices(*tints);
  // Each block's up face (its fourth) at full light.
  const auto up_color = [&](std::size_t face) { return std::vector<int>(v[face * 6].rgba, v[face * 6].rgba + 4); };
  // Channels are cut, not rounded: 0.25 * 255 = 63.75 gives 63, and 0.9 * 255 = 229.5 gives 229.
  EXPECT_EQ(up_color(3), (std::vector<int>{63, 117, 229, 255}));     // water
  EXPECT_EQ(up_color(6 + 3), (std::vector<int>{145, 188, 89, 255}));   // grass
  EXPECT_EQ(up_color(12 + 3), (std::vector<int>{119, 170, 73, 255}));  // others
}

TEST_F(Meshes, TextureCoordinatesFollowTheAtlasGrid) {
  // Each name brings a texture of its own, so the slots run from 0 to 4.
  for (const char* block : {"a", "b", "c", "d", "e"}) resources.cube_block(block);
  auto five = mesh({"a", "b", "c", "d", "e"});
  ASSERT_TRUE(five) << five.error();
  // Five textures: three columns, two rows; "e" is slot 4 in column 1 of row 1.
  const auto v = vertices(*five);
  const TexturedVertex& last = v.back();  // e's south face, corner 3 (uv 0, 0 in its tile)
  // A corner at 0, 0 falls on the tile's own edge, which is 1/3 across and 1/2 down the atlas.
  EXPECT_FLOAT_EQ(last.u, (0.0f + 1.0f) / 3.0f + 0.0f);
  EXPECT_FLOAT_EQ(last.v, (0.0f + 1.0f) / 2.0f);
  // Block "e" is cell 4, and this corner adds 0 to it.
  EXPECT_FLOAT_EQ(last.x, 4.0f);
}

// Two touching stones show 12 - 2 = 10 faces: a limit of 10 is met exactly, while 9 fails on the
// tenth.
TEST_F(Meshes, FaceLimitCountsAsFacesAreEmitted) {
  resources.cube_block("stone");
  PreviewLimits limits = kLightLimits;
  limits.max_faces = 10;
  EXPECT_TRUE(mesh({"stone", "stone"}, limits));
  limits.max_faces = 9;
  EXPECT_EQ(mesh({"stone", "stone"}, limits).error(), "精确模型外露面超过 9 个，请使用更小的原理图。");
}

TEST(ResourceSources, PacksLastListedFirstThenTheJarThenSortedMods) {
  fakes::TempDir game;
  std::string list = "[\"vanilla\"";
  // With "vanilla" the list has 10 entries, and the cap of 8 keeps p2 to p9. "p5" lacks the
  // "file/" prefix, so it is passed over.
  for (int i = 1; i <= 9; ++i) list += i == 5 ? ",\"p5\"" : ",\"file/p" + std::to_string(i) + "\"";
  list += "]";
  // Windows line ends must not become part of the pack list.
  fakes::write_file(game / "options.txt", "lang:zh_cn\r\nresourcePacks:" + list + "\r\n");
  for (int i = 1; i <= 9; ++i) fs::create_directories(game / "resourcepacks" / ("p" + std::to_string(i)));
  fs::remove(game / "resourcepacks" / "p7");
  // p7 becomes a plain file, as a zipped pack would be, and p3 is removed below: a pack has to
  // exist, but need not be a folder.
  fakes::write_file(game / "resourcepacks" / "p7", "a zip");
  fs::remove_all(game / "resourcepacks" / "p3");
  // Written in reverse order, so the expected order must come from sorting.
  fakes::write_file(game / "mods" / "b.jar", "x");
  fakes::write_file(game / "mods" / "a.jar", "x");
  // The FIFO is still listed, because collecting the sources does not open the jars.
  ASSERT_EQ(::mkfifo((game / "mods" / "x.jar").c_str(), 0600), 0);
  auto sources = resource_sources(game.path(), game / "client.jar");
  ASSERT_TRUE(sources) << sources.error();
  const fs::path packs = game / "resourcepacks";
  EXPECT_EQ(*sources, (std::vector<fs::path>{packs / "p9", packs / "p8", packs / "p7", packs / "p6", packs / "p4",
                                              packs / "p2", game / "client.jar", game / "mods" / "a.jar",
                                              game / "mods" / "b.jar", game / "mods" / "x.jar"}));
}

TEST(ResourceSources, APackOverridesTheJarAndAFifoInModsDoesNotBlock) {
  fakes::TempDir game;
  GameResources jar;
  jar.cube_block("stone", {0, 0, 255, 255});
  jar.write_jar(game / "client.jar");
  GameResources pack;
  // The pack holds just the texture; block state and model still have to come from the jar, whose
  // own stone is blue.
  pack.texture("block/stone", png(16, 16, {255, 0, 0, 255}));
  pack.write_folder(game / "resourcepacks" / "red");
  fakes::write_file(game / "options.txt", "resourcePacks:[\"file/red\"]\n");
  fs::create_directories(game / "mods");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((game / "mods" / "x.jar").c_str(), 0600), 0);
  auto sources = resource_sources(game.path(), game / "client.jar");
  ASSERT_TRUE(sources) << sources.error();
  // "missing_block" is in none of the sources, so it needs the checker.
  auto mesh = build_textured_mesh(kLargeLimits, row_of({"stone", "missing_block"}), *sources);
  ASSERT_TRUE(mesh) << mesh.error();
  const auto v = vertices(*mesh);
  ASSERT_FALSE(v.empty());
  // The pack's red stone in slot 0, the missing checker beside it.
  const auto atlas = testing::decode_png(mesh->texture_data_url);
  // Two slots give 2 columns and 1 row of 16 pixel tiles, so the second tile starts at x = 16.
  ASSERT_EQ(atlas.width, 32u);
  EXPECT_EQ(std::vector<int>(atlas.at(0, 0), atlas.at(0, 0) + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(atlas.at(16, 0), atlas.at(16, 0) + 4), (std::vector<int>{200, 40, 200, 255}));
}

}  // namespace
}  // namespace quendari::schematics
