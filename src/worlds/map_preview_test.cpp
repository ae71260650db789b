/*
 * Tests the preview through its command: the fixture writes region files into a scratch save,
 * calls world_export_preview and reads the picture back out of the data URL, using OpenSSL for the
 * base64 and libspng for the PNG. Expected pixels come from block_map_color or from a checkerboard
 * computed here. The cases cover range errors, empty ground, which block ends up on top, a damaged
 * chunk and the limit on simultaneous drawings.
 */
#include "worlds/map_preview.hpp"

#include <openssl/evp.h>
#include <spng.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "worlds/block_colors.hpp"
#include "worlds/block_test_support.hpp"
#include "worlds/world_test_support.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SectionBlocksSpec;

// Pixels decoded from the PNG by the library, independent of our drawing.
std::vector<std::uint8_t> decode_png(const std::string& png) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr header{};
  EXPECT_EQ(spng_get_ihdr(ctx, &header), 0);
  EXPECT_EQ(header.width, 128u);
  EXPECT_EQ(header.height, 128u);
  EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
  EXPECT_EQ(header.bit_depth, 8);
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGB8, 0), 0);
  spng_ctx_free(ctx);
  return out;
}

std::array<int, 3> pixel(const std::vector<std::uint8_t>& rgb, int column, int row) {
  // Three bytes per pixel, row by row: column 5, row 3 starts at (3 * 128 + 5) * 3 = 1167.
  const auto at = static_cast<std::size_t>((row * 128 + column) * 3);
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}
std::array<int, 3> colour_of(const std::string& block) {
  const auto c = block_map_color(block);
  // Shift binds tighter than &, so each term moves its byte down before masking it.
  return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
}
std::array<int, 3> checker(int column, int row) {
  // Repeats the background formula of Picture's constructor; the two have to change together.
  const int g = (column / 8 + row / 8) % 2 == 0 ? 213 : 224;
  return {g, g, g};
}

// A section of one block text placed at the given local positions.
SectionBlocksSpec with_blocks(int y, const std::string& block, std::vector<int> positions) {
  // Every one of the 4096 cells starts as palette entry 0, air. A position is y * 256 + z * 16 + x
  // within the section, so 256 * 9 is the block at height 9 in the corner column.
  SectionBlocksSpec s{y, {"minecraft:air", block}, std::vector<std::uint32_t>(4096, 0)};
  for (int i : positions) s.indices[static_cast<std::size_t>(i)] = 1;
  return s;
}

struct PreviewFixture : ::testing::Test {
  testing::WorldFixture world;
  // The folder name has to match the "name" that preview() sends, and world must be declared first
  // because this initialiser uses it.
  fs::path save = world.make_save("World", fakes::NbtBytes().root().end().str());

  Result<json> preview(std::int64_t x, std::int64_t z, std::uint32_t span, const std::string& dimension = "overworld") {
    auto ctx = world.ctx();
    auto r = world_export_preview(ctx, json{{"id", "inst"}, {"name", "World"}, {"dimensionId", dimension},
                                            {"centerX", x}, {"centerZ", z}, {"span", span}});
    if (!r) return fail(r.error());
    // Going through text turns the ordered_json into the plain json the tests index.
    return json::parse(r->dump());
  }
  std::vector<std::uint8_t> pixels(const json& answer) {
    const std::string text = answer["image"];
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(text.starts_with(prefix));
    std::string b64 = text.substr(prefix.size());
    std::string png(b64.size(), '\0');
    // EVP_DecodeBlock returns three bytes for every four characters and counts padding as data.
    // Eight characters ending in "==" give 6, and taking off the two signs leaves the real 4
    // bytes.
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    png.resize(static_cast<std::size_t>(n) - std::count(b64.end() - 2, b64.end(), '='));
    return decode_png(png);
  }
};

TEST_F(PreviewFixture, RangeChecksComeFirst) {
  EXPECT_EQ(preview(0, 0, 200).error(), kPreviewRangeInvalid);
  // One block past the limit fails, while the limit itself, used below, is accepted.
  EXPECT_EQ(preview(29'999'001, 0, 128).error(), kPreviewRangeInvalid);
  EXPECT_EQ(preview(0, -29'999'001, 128).error(), kPreviewRangeInvalid);
  // No region file exists there, yet the preview succeeds: absent chunks are not an error.
  auto far = preview(29'999'000, -29'999'000, 256);
  ASSERT_TRUE(far) << far.error();
  EXPECT_EQ((*far)["min_x"], 29'999'000 - 128);
  // "the_nether" is refused as an id. "nether" is a known one, but this save has no such folder,
  // so the system's own error text comes back.
  EXPECT_EQ(preview(0, 0, 128, "the_nether").error(), kInvalidDimension);
  EXPECT_EQ(preview(0, 0, 128, "nether").error(), system_error_text(ENOENT));
}

TEST_F(PreviewFixture, UngeneratedGroundAndAirKeepTheCheckerboard) {
  // Only air kinds in chunk (0, 0).
  testing::write_chunks(save, {{{0, 0}, testing::chunk_root({testing::section_118(with_blocks(0, "minecraft:cave_air", {0, 1, 2}))},
                                                           3465, false)}});
  // Around x=1000 the square runs from 936 to 1063 and starts in chunk 58, so chunk (0, 0) isn't
  // reached. Around 0 it is read and counted although it holds nothing but air.
  for (const auto& [x, known] : std::vector<std::pair<int, int>>{{1000, 0}, {0, 1}}) {
    auto r = preview(x, 0, 128);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["known_chunks"], known);
    EXPECT_TRUE((*r)["highest_y"].is_null());
    const auto rgb = pixels(*r);
    for (int row = 0; row < 128; ++row) {
      for (int column = 0; column < 128; ++column) ASSERT_EQ(pixel(rgb, column, row), checker(column, row));
    }
  }
}

TEST_F(PreviewFixture, SquareCoversItsChunksAndShowsTheTopBlock) {
  // Chunks -4 and 3 lie inside a span-128 square around (0, 0); -5 and 4 do not.
  auto stone_and_water = testing::chunk_root(
      {testing::section_118(with_blocks(0, "minecraft:stone", {0, 256 * 9})),
       testing::section_118(with_blocks(-1, "minecraft:stone", {256 * 15 + 1}))},
      3465, false);
  auto water_top = testing::chunk_root({testing::section_118(with_blocks(0, "minecraft:water[level=0]", {256 * 10}))}, 3465, false);
  // Sections listed top first: the drawing must not depend on their order.
  std::get<formats::NbtList>(formats::nbt_get(stone_and_water, "sections")->data).items.push_back(
      testing::section_118(with_blocks(1, "minecraft:sand", {256 * 2 + 16 * 3 + 5})));
  // Chunk (-4, -4) starts at block -64 on both axes, the corner of the picture. Its sand lies at y
  // = 16 + 2 = 18 in local column 5, row 3, so it shows at pixel (5, 3) and sets highest_y.
  testing::write_chunks(save, {{{-4, -4}, stone_and_water}, {{3, 3}, water_top}, {{-5, 0}, water_top}, {{4, 4}, water_top}});
  auto r = preview(0, 0, 128);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["min_x"], -64);
  EXPECT_EQ((*r)["min_z"], -64);
  EXPECT_EQ((*r)["span"], 128);
  EXPECT_EQ((*r)["known_chunks"], 2);
  EXPECT_EQ((*r)["highest_y"], 18);
  auto rgb = pixels(*r);
  EXPECT_EQ(pixel(rgb, 0, 0), colour_of("minecraft:stone"));   // x=-64: stone at 9 over stone at 0
  EXPECT_EQ(pixel(rgb, 1, 0), colour_of("minecraft:stone"));   // x=-63: only at -1
  EXPECT_EQ(pixel(rgb, 5, 3), colour_of("minecraft:sand"));
  EXPECT_EQ(pixel(rgb, 112, 112), colour_of("minecraft:water[level=0]"));  // chunk 3: x=48
  EXPECT_EQ(pixel(rgb, 2, 0), checker(2, 0));

  // Span 256 samples the even coordinates only: x=-64 is column 32, x=-63 none.
  r = preview(0, 0, 256);
  ASSERT_TRUE(r);
  // The wider square spans chunks -8 to 7, so the two outer chunks count as well.
  EXPECT_EQ((*r)["known_chunks"], 4);
  rgb = pixels(*r);
  EXPECT_EQ(pixel(rgb, 32, 32), colour_of("minecraft:stone"));
  EXPECT_EQ(pixel(rgb, 33, 32), checker(33, 32));
}

TEST_F(PreviewFixture, DamagedChunkFailsThePreview) {
  fakes::RegionBytes().chunk(0, 4, "x").write(save / "region" / "r.0.0.mca");
  // The chunk reader's text reaches the caller unchanged, and no partial picture is returned.
  EXPECT_EQ(preview(0, 0, 128).error(), "这个存档使用暂不支持的区块压缩方式，请使用 ZIP 导出。");
}

TEST_F(PreviewFixture, AtMostTwoPreviewsDrawAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  int drawing = 0;
  bool release = false;
  // Each drawing counts itself and then waits here with its permit still held, so `drawing` shows
  // how many were let in.
  set_preview_draw_hook([&] {
    std::unique_lock lock(mutex);
    ++drawing;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  std::vector<std::future<Result<json>>> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(std::async(std::launch::async, [&] { return preview(0, 0, 128); }));
  {
    std::unique_lock lock(mutex);
    // The timeout turns a drawing that never starts into a failed expectation instead of a hang.
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return drawing == 2; });
    EXPECT_EQ(drawing, 2);
    // Time for a wrongly admitted third one to show.
    changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return drawing > 2; });
    EXPECT_EQ(drawing, 2);
    // Stays true, so the third drawing passes the hook without waiting once a permit is free.
    release = true;
    changed.notify_all();
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
  // Needs no lock: get() has returned for every run, so no worker touches the counter now.
  EXPECT_EQ(drawing, 3);
  // The hook refers to local variables, so it has to be removed before they go out of scope.
  set_preview_draw_hook({});
}

}  // namespace
}  // namespace quendari::worlds
