/*
 * Drives the block model code from choosing a model for a state to packing the texture atlas,
 * against small made-up game resources written to a temporary jar or folder. Tests on the Models
 * fixture go through the whole build and look at the resulting faces; the others call one stage
 * directly with a context of their own. Limits are mostly tried at the last accepted value and one
 * step beyond it. Because a context gathers textures, counts and missing paths, the order of calls
 * on the same context matters.
 */
#include "schematics/block_models.hpp"

#include <gtest/gtest.h>

#include "schematics/block_state_selection.hpp"
#include "schematics/model_test_support.hpp"
#include "schematics/schematics_test_support.hpp"
#include "schematics/texture_atlas.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::schematics {
namespace {

using nlohmann::json;
using testing::cube_element;
using testing::GameResources;
using testing::palette_of;
using testing::png;

// Reduces the selected references to their model names, in selection order. A reference without a
// model becomes "?", so it shows up in a comparison instead of being dropped.
std::vector<std::string> models_of(const json& blockstates, const std::string& state) {
  std::vector<std::string> names;
  for (const auto& reference : select_model_references(blockstates, parse_block_state(state))) {
    names.push_back(reference.is_object() && reference.contains("model") ? reference["model"].get<std::string>() : "?");
  }
  return names;
}

TEST(BlockStateSelection, VariantsTakeTheFirstMatchingKeyInSortedOrder) {
  // The empty key sets no condition and so matches a state with any properties.
  const json any = {{"variants", {{"", {{"model", "a"}}}}}};
  EXPECT_EQ(models_of(any, "minecraft:x[facing=up]"), std::vector<std::string>{"a"});
  // Covers the key syntax: "|" separates alternative values, an array of models gives its first
  // entry, and a key with a trailing comma matches nothing, not even facing=south.
  const json facing = {{"variants",
                        {{"facing=east|west", {{"model", "ew"}}},
                         {"facing=north", json::array({{{"model", "n1"}}, {{"model", "n2"}}})},
                         {"facing=south,", {{"model", "never"}}}}}};
  EXPECT_EQ(models_of(facing, "x[facing=west]"), std::vector<std::string>{"ew"});
  EXPECT_EQ(models_of(facing, "x[facing=east]"), std::vector<std::string>{"ew"});
  EXPECT_EQ(models_of(facing, "x[facing=north]"), std::vector<std::string>{"n1"});
  EXPECT_TRUE(models_of(facing, "x[facing=south]").empty());
  // A state that lacks the property does not match a key that asks for it.
  EXPECT_TRUE(models_of(facing, "x").empty());
  // Both keys match the state below. The JSON object keeps its keys sorted, so "a=1" is tried
  // first although the state names b first.
  const json two = {{"variants", {{"a=1", {{"model", "first"}}}, {"b=2", {{"model", "second"}}}}}};
  EXPECT_EQ(models_of(two, "x[b=2,a=1]"), std::vector<std::string>{"first"});
  // A later property replaces an earlier one; pieces without '=' are ignored.
  EXPECT_EQ(models_of(two, "x[a=2,junk,a=1]]"), std::vector<std::string>{"first"});
}

TEST(BlockStateSelection, MultipartConditions) {
  json parts = json::array();
  // The two empty lists differ: an OR without alternatives never holds, while an AND without
  // conditions always does.
  parts.push_back({{"when", {{"OR", json::array()}}}, {"apply", {{"model", "or-empty"}}}});
  parts.push_back({{"when", {{"AND", json::array()}}}, {"apply", {{"model", "and-empty"}}}});
  parts.push_back({{"when", {{"OR", json::array({{{"up", "true"}}, {{"north", "low|tall"}}})}}}, {"apply", {{"model", "or"}}}});
  parts.push_back("not an object");
  // A condition of the wrong type makes the part not apply; it is not treated as a missing
  // condition.
  parts.push_back({{"when", "not an object"}, {"apply", {{"model", "bad-when"}}}});
  parts.push_back({{"apply", json::array({{{"model", "always"}}})}});
  // Six parts stand before these, so 122 fillers that never match bring the count to 128 and make
  // the next part number 129.
  for (int i = 0; i < 122; ++i) parts.push_back({{"when", {{"up", "nothing"}}}, {"apply", {{"model", "filler"}}}});
  // This part has no condition, yet it is absent from both results below: only the first 128 parts
  // are considered.
  parts.push_back({{"apply", {{"model", "entry 129"}}}});
  ASSERT_EQ(parts.size(), 129u);
  const json document = {{"multipart", parts}};
  // north=tall satisfies the second alternative of the OR through "low|tall"; the state has no up
  // property at all. Unlike variants, each matching part contributes, in document order.
  EXPECT_EQ(models_of(document, "x[north=tall]"), (std::vector<std::string>{"and-empty", "or", "always"}));
  EXPECT_EQ(models_of(document, "x[north=none]"), (std::vector<std::string>{"and-empty", "always"}));
}

// Holds the resources and the context of one test. build writes the jar anew from what the test
// has registered so far, so blocks and textures have to be added before it is called. The context
// stays readable afterwards for checks on texture slots.
struct Models : ::testing::Test {
  fakes::TempDir dir;
  GameResources resources;
  ModelContext context;
  Result<BlockModels> build(std::vector<std::string> palette) {
    resources.write_jar(dir / "client.jar");
    context.sources = {dir / "client.jar"};
    return build_block_models(context, palette_of(std::move(palette)));
  }
};

TEST_F(Models, UndrawableStatesFallBackToCubesAndAreCounted) {
  resources.cube_block("stone");
  // A chain of 16 models resolves; 17 do not.
  for (int depth : {16, 17}) {
    const std::string prefix = "block/chain" + std::to_string(depth) + "_";
    resources.blockstate("chain" + std::to_string(depth), {{"variants", {{"", {{"model", prefix + "1"}}}}}});
    // All models but the last only name the next one as parent; the elements sit at the very end,
    // so the whole chain has to be followed to find a face.
    for (int i = 1; i < depth; ++i) resources.model(prefix + std::to_string(i), {{"parent", prefix + std::to_string(i + 1)}});
    resources.model(prefix + std::to_string(depth), {{"textures", {{"all", "block/stone"}}}, {"elements", {cube_element()}}});
  }
  resources.blockstate("selfish", {{"variants", {{"", {{"model", "block/selfish"}}}}}});
  // A model that is its own parent has to end in an error, not in endless recursion.
  resources.model("block/selfish", {{"parent", "block/selfish"}});
  resources.blockstate("chest", {{"variants", {{"", {{"model", "block/chest"}}}}}});
  resources.model("block/chest", {{"parent", "builtin/entity"}});
  resources.texture("block/chest", png(16, 16, {150, 100, 50, 255}));
  resources.blockstate("poppy", {{"variants", {{"", {{"model", "block/poppy"}}}}}});
  resources.model("block/poppy", {{"textures", {{"cross", "block/stone"}}},
                                  {"elements", {{{"from", {0.8, 0, 8}}, {"to", {15.2, 16, 8}},
                                                 {"faces", {{"north", {{"texture", "#cross"}}}}}}}}});
  auto built = build({"minecraft:chain16", "chain17", "minecraft:selfish", "minecraft:chest", "minecraft:poppy", "stone"});
  ASSERT_TRUE(built) << built.error();
  // The four are chain17, selfish, chest and poppy. The chest counts although its texture exists,
  // because the state itself could not be drawn from its model.
  EXPECT_EQ(built->fallbacks, 4u);
  // Air in slot 0 plus the six palette entries.
  ASSERT_EQ(built->models.size(), 7u);
  EXPECT_EQ(built->models[0].name, "minecraft:air");
  EXPECT_TRUE(built->models[0].faces.empty());
  EXPECT_EQ(built->models[2].name, "minecraft:chain17");
  // The chest's cube wears its own texture; the others, without one, the missing checker.
  const auto chest_slot = built->models[4].faces[0].texture_slot;
  EXPECT_EQ(context.texture_slots.at("minecraft:block/chest"), chest_slot);
  EXPECT_EQ(built->models[3].faces[0].texture_slot, context.texture_slots.at("__missing"));
  // Slots 2 to 5 are the fallback cubes. They list their faces in direction order, so face 3 is
  // the one looking up and is culled in direction 3.
  for (std::size_t slot : {2, 3, 4, 5}) {
    ASSERT_EQ(built->models[slot].faces.size(), 6u) << slot;
    EXPECT_TRUE(built->models[slot].faces[3].has_cullface);
    EXPECT_EQ(built->models[slot].faces[3].cull_direction, 3);
    EXPECT_EQ(built->models[slot].faces[3].uvs[0], (std::array<float, 2>{0, 1}));
  }
  // Slots 1 and 6 are chain16 and stone, the two states drawn from their real models; both fill
  // the cell with an opaque texture.
  EXPECT_TRUE(built->models[1].opaque_full);
  EXPECT_TRUE(built->models[6].opaque_full);
}

TEST_F(Models, OneStateMayHave1536Faces) {
  json many = json::array();
  // 128 cubes of six faces make 768, so applying the model twice gives exactly 1,536.
  for (int i = 0; i < 128; ++i) many.push_back(cube_element());
  resources.model("block/big", {{"textures", {{"all", "block/stone"}}}, {"elements", many}});
  resources.model("block/one", {{"textures", {{"all", "block/stone"}}},
                                {"elements", {{{"faces", {{"up", {{"texture", "#all"}}}}}}}}});
  resources.texture("block/stone", png(16, 16, {1, 2, 3, 255}));
  const json big = {{"apply", {{"model", "block/big"}}}};
  resources.blockstate("fits", {{"multipart", {big, big}}});
  // One more face makes 1,537. The state then fails as a whole and is not cut off at the limit.
  resources.blockstate("over", {{"multipart", {big, big, {{"apply", {{"model", "block/one"}}}}}}});
  auto built = build({"fits", "over"});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->models[1].faces.size(), 1'536u);
  EXPECT_EQ(built->models[2].faces.size(), 6u);  // the fallback cube
  EXPECT_EQ(built->fallbacks, 1u);
}

TEST_F(Models, AllStatesTogetherMayHave65536Faces) {
  json many = json::array();
  for (int i = 0; i < 128; ++i) many.push_back(cube_element());
  resources.model("block/big", {{"textures", {{"all", "block/stone"}}}, {"elements", many}});
  resources.texture("block/stone", png(16, 16, {1, 2, 3, 255}));
  resources.blockstate("big", {{"multipart", {{{"apply", {{"model", "block/big"}}}}, {{"apply", {{"model", "block/big"}}}}}}});
  // A cube without its top and bottom leaves the four faces needed to land exactly on the limit.
  json four = cube_element();
  four["faces"].erase("up");
  four["faces"].erase("down");
  resources.model("block/four", {{"textures", {{"all", "block/stone"}}}, {"elements", {four}}});
  resources.blockstate("four", {{"variants", {{"", {{"model", "block/four"}}}}}});
  std::vector<std::string> palette;
  // The property n only makes the palette entries differ. Faces are counted per palette slot, so a
  // model shared by 42 states counts 42 times.
  for (int i = 0; i < 42; ++i) palette.push_back("big[n=" + std::to_string(i) + "]");         // 42 × 1,536
  for (int i = 0; i < 170; ++i) palette.push_back("unknown_" + std::to_string(i));           // 170 × 6
  palette.push_back("four");                                                                // 4
  // 64,512 + 1,020 + 4 = 65,536 faces, the largest total accepted. The unknown blocks have no
  // block state file, so their cubes count towards the total too.
  auto exact = build(palette);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->fallbacks, 170u);
  resources.model("block/one", {{"textures", {{"all", "block/stone"}}},
                                {"elements", {{{"faces", {{"up", {{"texture", "#all"}}}}}}}}});
  resources.blockstate("one", {{"variants", {{"", {{"model", "block/one"}}}}}});
  // Without the rewritten jar "one" would be unknown and become a cube of six faces; the limit
  // would then be passed by six instead of by one.
  resources.write_jar(dir / "client.jar");
  // A fresh context, since the first one still holds the 170 fallbacks, the textures and the bytes
  // read.
  ModelContext again;
  again.sources = context.sources;
  palette.push_back("one");
  auto over = build_block_models(again, palette_of(palette));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "原理图方块模型过于复杂，请使用简易模型。");
}

// Stairs turned by x 180 and y 90 with uvlock: (x, y, z) becomes (z, 16 - y, x).
TEST_F(Models, BlockStateRotationTurnsCornersCullfacesShadesAndLockedUvs) {
  resources.texture("block/planks", png(16, 16, {160, 125, 78, 255}));
  json slab = cube_element({0, 0, 0}, {16, 8, 16});
  json step = cube_element({8, 8, 0}, {16, 16, 16});
  // One face without a cullface, to see that turning the model does not give it one.
  step["faces"]["up"].erase("cullface");
  resources.model("block/stairs", {{"textures", {{"all", "block/planks"}}}, {"elements", {slab, step}}});
  resources.blockstate("oak_stairs", {{"variants", {{"facing=east", {{"model", "block/stairs"}, {"x", 180}, {"y", 90}, {"uvlock", true}}}}}});
  auto built = build({"oak_stairs[facing=east]"});
  ASSERT_TRUE(built) << built.error();
  const auto& faces = built->models[1].faces;
  // Six faces for each element in direction order, the slab first: index 6 + d is the step's face
  // d, and index d the slab's.
  ASSERT_EQ(faces.size(), 12u);
  // The step's east face (its second), corners (16,8,16), (16,8,0), (16,16,0), (16,16,16).
  const ModelFace& east = faces[7];
  // Traced for the first corner: (16, 8, 16) becomes (16, 16 - 8, 16), which is (1, 0.5, 1) in
  // units of a block. The second, (16, 8, 0), becomes (0, 8, 16), so (0, 0.5, 1).
  const std::array<std::array<float, 3>, 4> expected{{{1, 0.5f, 1}, {0, 0.5f, 1}, {0, 0, 1}, {1, 0, 1}}};
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(east.corners[k][a], expected[k][a], 1e-5) << k << "/" << a;
  }
  EXPECT_EQ(east.cull_direction, 5);  // looks south now
  // Shade follows the direction after turning: south has 0.9, while the east it came from has
  // 0.86.
  EXPECT_FLOAT_EQ(east.shade, 0.9f);
  const ModelFace& slab_down = faces[2];
  EXPECT_EQ(slab_down.cull_direction, 3);  // the bottom faces up
  EXPECT_FLOAT_EQ(slab_down.shade, 1.0f);
  // uvlock turns the up face's uvs a quarter more; the down face keeps the plain order.
  const ModelFace& step_up = faces[9];
  EXPECT_FALSE(step_up.has_cullface);
  // The step covers x 8 to 16 and z 0 to 16, so u runs from 0.5 to 1 and v from 0 to 1. In the
  // plain order the first corner is (left, bottom); here that pair has moved on to the second
  // corner.
  EXPECT_EQ(step_up.uvs[0], (std::array<float, 2>{0.5f, 0.0f}));     // (left, top)
  EXPECT_EQ(step_up.uvs[1], (std::array<float, 2>{0.5f, 1.0f}));     // (left, bottom)
  EXPECT_EQ(faces[8].uvs[0], (std::array<float, 2>{0.5f, 1.0f}));    // step down: (left, bottom)
}

TEST_F(Models, FaceRotationCountsOnlyForIntegers) {
  resources.texture("block/stone", png(16, 16, {1, 2, 3, 255}));
  // The same quarter turn written as 90 and as 90.0. The second has to be read as no rotation, not
  // as an error.
  for (const auto& [name, rotation] : {std::pair{"int", json(90)}, std::pair{"float", json(90.0)}}) {
    resources.model(std::string("block/") + name,
                    {{"textures", {{"all", "block/stone"}}},
                     {"elements", {{{"faces", {{"up", {{"texture", "#all"}, {"rotation", rotation}}}}}}}}});
    resources.blockstate(name, {{"variants", {{"", {{"model", std::string("block/") + name}}}}}});
  }
  resources.model("block/odd", {{"textures", {{"all", "block/stone"}}},
                                {"elements", {{{"faces", {{"up", {{"texture", "#all"}, {"rotation", 45}}}}}}}}});
  resources.blockstate("odd", {{"variants", {{"", {{"model", "block/odd"}}}}}});
  auto built = build({"int", "float", "odd"});
  ASSERT_TRUE(built) << built.error();
  const auto& turned = built->models[1].faces.at(0).uvs;
  const auto& plain = built->models[2].faces.at(0).uvs;
  EXPECT_EQ(plain[0], (std::array<float, 2>{0, 1}));
  // A quarter turn shifts the uvs by one corner: corner 0 takes what corner 3 had, and corner 1
  // what corner 0 had.
  EXPECT_EQ(turned[0], plain[3]);
  EXPECT_EQ(turned[1], plain[0]);
  EXPECT_EQ(built->models[3].faces.size(), 6u);  // 45 is refused: the fallback cube
  EXPECT_EQ(built->fallbacks, 1u);
}

TEST(TextureSlots, AnimationStripsKeepTheTopFrameAndLargeTexturesShrink) {
  fakes::TempDir dir;
  GameResources resources;
  // Red for the first 16 rows and blue below: four square frames on top of each other, of which
  // only the first may remain.
  resources.texture("block/strip", png(16, 64, {255, 0, 0, 255}, 16, {0, 0, 255, 255}));
  // 40 is not a multiple of 16, so this is no strip of square frames and keeps its full height.
  // Its lower rows are half transparent, which makes the whole texture not opaque.
  resources.texture("block/tall", png(16, 40, {255, 0, 0, 255}, 16, {0, 0, 255, 128}));
  resources.texture("block/big", png(128, 128, {9, 9, 9, 255}));
  resources.write_folder(dir / "pack");
  ModelContext context;
  context.sources = {dir / "pack"};
  // Each lookup of a new name appends to context.textures, so a returned reference is used only
  // until the next lookup.
  const auto texture = [&](const char* name) -> const AtlasTexture& {
    return context.textures.at(atlas_texture_slot(context, name).value());
  };
  const AtlasTexture& strip = texture("block/strip");
  EXPECT_EQ(strip.width, 16u);
  EXPECT_EQ(strip.height, 16u);
  EXPECT_TRUE(strip.opaque);
  EXPECT_EQ(strip.pixels.size(), 16u * 16u * 4u);
  // The red byte of the last pixel; in the blue frames it would be 0.
  EXPECT_EQ(strip.pixels[strip.pixels.size() - 4], 255);  // still red at the bottom of the frame
  const AtlasTexture& tall = texture("block/tall");
  EXPECT_EQ(tall.height, 40u);
  EXPECT_FALSE(tall.opaque);
  const AtlasTexture& big = texture("minecraft:block/big");
  EXPECT_EQ(big.width, 64u);
  EXPECT_EQ(big.height, 64u);
  EXPECT_EQ(context.textures.size(), 3u);
}

TEST(TextureAtlas, LayoutAndItsLimits) {
  ModelContext context;
  for (int i = 0; i < 5; ++i) {
    // Every byte of texture i is i × 40, so a tile can be recognised by its colour: slot 4 is
    // filled with 160.
    context.textures.push_back({std::vector<std::uint8_t>(16 * 16 * 4, static_cast<std::uint8_t>(i * 40)), 16, 16, true});
  }
  auto atlas = build_texture_atlas(context);
  ASSERT_TRUE(atlas) << atlas.error();
  // Five tiles go into a grid of 3 by 2, which at 16 pixels a tile makes the 48 × 32 image checked
  // below.
  EXPECT_EQ(atlas->columns, 3u);
  EXPECT_EQ(atlas->rows, 2u);
  // Slot 4 sits in column 1 of row 1.
  const auto pixels = testing::decode_png(atlas->data_url);
  ASSERT_EQ(pixels.width, 48u);
  ASSERT_EQ(pixels.height, 32u);
  EXPECT_EQ(pixels.at(16, 16)[0], 160);
  EXPECT_EQ(pixels.at(47, 31)[3], 0);  // the sixth tile stays empty

  ModelContext full;
  for (std::size_t i = 0; i < kMaxAtlasTextures; ++i) {
    full.textures.push_back({std::vector<std::uint8_t>(64 * 64 * 4, 255), 64, 64, true});
    full.texture_slots.emplace("t" + std::to_string(i), static_cast<std::uint32_t>(i));
  }
  // This context has no sources, yet the error is about the number of textures: the limit is
  // checked before the file is looked for.
  EXPECT_EQ(atlas_texture_slot(full, "minecraft:block/another").error(), "材质种类超过 1024 张，请缩小原理图范围。");
  EXPECT_EQ(missing_texture_slot(full), 1'024u);  // the checker still gets its slot
  // 32 × 32 tiles of 64 pixels would fill 2,048 pixels exactly. The checker is tile 1,025, so a
  // 33rd column or row is needed, and that takes 2,112 pixels.
  auto too_wide = build_texture_atlas(full);
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error(), "材质图集超过 2048 像素上限");

  // Without any texture the atlas still gets one tile: building it adds the checker to the
  // context.
  ModelContext empty;
  auto checker = build_texture_atlas(empty);
  ASSERT_TRUE(checker);
  EXPECT_EQ(checker->columns, 1u);
  EXPECT_EQ(empty.textures.at(0).pixels[0], 200);
  // Pixel 8 of the first row, at four bytes a pixel: the checker changes colour there.
  EXPECT_EQ(empty.textures.at(0).pixels[8 * 4], 50);
}

TEST(GameResourcesReading, MissingPathsAreSearchedOnceAndTheBudgetHolds) {
  fakes::TempDir dir;
  GameResources resources;
  resources.texture("block/a", std::string(20, 'a'));
  resources.write_jar(dir / "client.jar");
  ModelContext context;
  context.sources = {dir / "client.jar"};
  EXPECT_EQ(read_game_resource(context, "assets/minecraft/x.json", 100).error(), "缺少游戏资源：assets/minecraft/x.json");
  // The second request is answered from the recorded missing paths, which the different error text
  // shows.
  EXPECT_EQ(read_game_resource(context, "assets/minecraft/x.json", 100).error(), "游戏资源不存在");
  // A resource above the cap is not in the source.
  EXPECT_FALSE(read_game_resource(context, "assets/minecraft/textures/block/a.png", 19));
  // Forgets the paths recorded as missing, so that the next read reaches the source again and
  // meets the budget.
  context.missing_paths.clear();
  // Leaves room for 19 bytes while the file has 20. The read is charged in full and then refused,
  // so the counter ends one above the budget and later reads fail as well.
  context.bytes_read = kResourceReadBudget - 19;
  EXPECT_EQ(read_game_resource(context, "assets/minecraft/textures/block/a.png", 100).error(), kReadBudgetExceeded);
  EXPECT_EQ(context.bytes_read, kResourceReadBudget + 1);
  EXPECT_EQ(read_game_resource(context, "assets/minecraft/textures/block/a.png", 100).error(), kReadBudgetExceeded);
  // The capital letter makes the name invalid. That is reported even though the budget of this
  // context is already spent, so the name is checked first.
  EXPECT_EQ(read_json_resource(context, "Stone", "blockstates").error(), "游戏模型资源名称无效。");
}

}  // namespace
}  // namespace quendari::schematics
