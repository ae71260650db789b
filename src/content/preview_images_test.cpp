/*
 * Checks the PNG decoder, the shrinker and the encoder, using pictures built in memory instead of
 * stored files. Plain RGBA pictures come from the encoder under test, so many decoder tests are
 * round trips through both; other colour forms are written with libspng directly. Limits are tried
 * at the edge and one step past it. Refusals are compared by their full text, so a reworded
 * message fails here too.
 */
#include "content/preview_images.hpp"

#include <spng.h>

#include <gtest/gtest.h>

#include <cstring>

namespace quendari::content {
namespace {

constexpr const char* kNotPng = "预览图片不是有效的 PNG，或文件过大。";
constexpr const char* kTooBig = "预览图片尺寸超过限制。";

// Bytes follow a fixed formula that wraps at 256, so a test can build the same picture again and
// compare it byte for byte.
std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
  return rgba;
}

std::string rgba_png(std::uint32_t width, std::uint32_t height) {
  auto png = encode_preview_png(width, height, pattern(width, height));
  EXPECT_TRUE(png.has_value());
  // A failed encoding has already been recorded above; the empty string lets the caller go on
  // without reading a missing value.
  return png.value_or("");
}

// A PNG in any form libspng can write, with an optional palette and transparency.
std::string custom_png(spng_ihdr ihdr, const std::vector<std::uint8_t>& data, const spng_plte* plte = nullptr,
                       const spng_trns* trns = nullptr) {
  // The header goes in before the palette, and the palette before the transparency, because each
  // is interpreted by what precedes it.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_ihdr(ctx, &ihdr);
  if (plte) spng_set_plte(ctx, const_cast<spng_plte*>(plte));
  if (trns) spng_set_trns(ctx, const_cast<spng_trns*>(trns));
  // SPNG_FMT_PNG means the data is already laid out as the header describes, so nothing is
  // converted on the way in.
  int error = spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  EXPECT_EQ(error, 0) << spng_strerror(error);
  std::size_t length = 0;
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  std::string png(static_cast<const char*>(buffer), length);
  // The finished buffer belongs to the caller once fetched, so it is copied into the string and
  // then freed apart from the context.
  std::free(buffer);
  spng_ctx_free(ctx);
  return png;
}

TEST(PreviewImages, ByteSizeAndSignature) {
  const std::string one = rgba_png(1, 1);
  // Seven bytes are too few for the eight-byte signature; the GIF text below is long enough but
  // has the wrong bytes.
  EXPECT_EQ(validate_preview_png(one.substr(0, 7), 1024, 1048576), fail(kNotPng));
  EXPECT_EQ(validate_preview_png("GIF89a..", 1024, 1048576), fail(kNotPng));
  std::string padded = one;
  padded.resize(kPreviewMaxBytes, '\0');
  // Exactly 2,097,152 bytes must pass the size check. Only the "not a PNG" answer is ruled out, so
  // the test does not depend on how trailing zeros are treated.
  EXPECT_NE(validate_preview_png(padded, 1024, 1048576), fail(kNotPng));
  padded.push_back('\0');
  EXPECT_EQ(validate_preview_png(padded, 1024, 1048576), fail(kNotPng));
  // Twenty bytes hold the whole signature but end inside the IHDR chunk, so the answer is
  // "damaged" and not "not a PNG".
  EXPECT_EQ(validate_preview_png(one.substr(0, 20), 1024, 1048576), fail("预览图片损坏"));
}

TEST(PreviewImages, DimensionLimits) {
  auto square = validate_preview_png(rgba_png(1024, 1024), 1024, 1048576);
  ASSERT_TRUE(square.has_value()) << square.error();
  EXPECT_EQ(square->rgba, pattern(1024, 1024));
  // 1025 pixels are far below the pixel limit, so the side limit alone refuses this one; the next
  // has legal sides but 1,000,000 pixels, one over 999,999.
  EXPECT_EQ(validate_preview_png(rgba_png(1025, 1), 1024, 1048576), fail(kTooBig));
  EXPECT_EQ(validate_preview_png(rgba_png(1000, 1000), 1024, 999'999), fail(kTooBig));
  auto schematic = validate_preview_png(rgba_png(2048, 2048), 2048, 4194304);
  ASSERT_TRUE(schematic.has_value()) << schematic.error();
  EXPECT_EQ(schematic->width, 2048u);
  // The decoder's own memory is capped at 8 bytes per allowed pixel.
  EXPECT_EQ(validate_preview_png(rgba_png(1, 1), 1, 1), fail("预览图片损坏"));
}

TEST(PreviewImages, ColourFormsBecomeRgba8) {
  spng_ihdr rgba16{2, 1, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  // 16-bit samples (given to the encoder in host order): the high byte is kept.
  const std::uint16_t wide[] = {0x1234, 0xABCD, 0xFF00, 0x8001, 0x00FF, 0x0100, 0x7FFF, 0xFEFE};
  std::vector<std::uint8_t> samples(sizeof wide);
  std::memcpy(samples.data(), wide, sizeof wide);
  auto deep = validate_preview_png(custom_png(rgba16, samples), 1024, 1048576);
  ASSERT_TRUE(deep.has_value()) << deep.error();
  // 0x00FF gives 0x00 and 0x7FFF gives 0x7F, so the low byte is dropped, not rounded.
  EXPECT_EQ(deep->rgba, (std::vector<std::uint8_t>{0x12, 0xAB, 0xFF, 0x80, 0x00, 0x01, 0x7F, 0xFE}));

  spng_ihdr indexed{3, 1, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0};
  spng_plte plte{};
  plte.n_entries = 2;
  plte.entries[0] = {10, 20, 30, 0};
  plte.entries[1] = {40, 50, 60, 0};
  spng_trns trns{};
  // Only palette entry 0 gets an alpha value; entry 1 has none and must come out opaque, as 255.
  trns.n_type3_entries = 1;
  trns.type3_alpha[0] = 77;
  auto palette = validate_preview_png(custom_png(indexed, {0, 1, 0}, &plte, &trns), 1024, 1048576);
  ASSERT_TRUE(palette.has_value()) << palette.error();
  EXPECT_EQ(palette->rgba, (std::vector<std::uint8_t>{10, 20, 30, 77, 40, 50, 60, 255, 10, 20, 30, 77}));

  spng_ihdr grey{2, 1, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
  auto grey_image = validate_preview_png(custom_png(grey, {5, 250}), 1024, 1048576);
  ASSERT_TRUE(grey_image.has_value()) << grey_image.error();
  EXPECT_EQ(grey_image->rgba, (std::vector<std::uint8_t>{5, 5, 5, 255, 250, 250, 250, 255}));
}

TEST(PreviewImages, ShrinkTable) {
  struct Case {
    std::uint32_t width, height, new_width, new_height;
  };
  // For 1000 × 10 the scaled height is 10 · 64 / 1000 = 0.64, which must become 1 and not an empty
  // picture.
  const Case cases[] = {{64, 64, 64, 64}, {65, 65, 64, 64}, {100, 50, 64, 32}, {1000, 10, 64, 1}, {1, 1, 1, 1},
                        {10, 1000, 1, 64}};
  for (const auto& c : cases) {
    auto source = pattern(c.width, c.height);
    PreviewImage small = shrink_preview_image(c.width, c.height, source);
    EXPECT_EQ(small.width, c.new_width) << c.width << "x" << c.height;
    EXPECT_EQ(small.height, c.new_height) << c.width << "x" << c.height;
    ASSERT_EQ(small.rgba.size(), std::size_t{c.new_width} * c.new_height * 4);
    if (c.width <= 64 && c.height <= 64) {
      EXPECT_EQ(small.rgba, source);
    }
  }
  // Nearest neighbour: target (x, y) takes source (x·w/nw, y·h/nh).
  auto source = pattern(100, 50);
  PreviewImage small = shrink_preview_image(100, 50, source);
  // The last target pixel (63, 31) comes from source column 6300 / 64 = 98 and row 1550 / 32 = 48,
  // both rounded down.
  const std::size_t sx = 63 * 100 / 64, sy = 31 * 50 / 32;
  EXPECT_TRUE(std::equal(small.rgba.end() - 4, small.rgba.end(), source.begin() + (sy * 100 + sx) * 4));
}

TEST(PreviewImages, EncoderChecksThePixelCount) {
  // A 3 × 2 picture needs 24 bytes; with 23 the encoder must refuse.
  auto rgba = pattern(3, 2);
  rgba.pop_back();
  EXPECT_EQ(encode_preview_png(3, 2, rgba), fail("预览图片像素数量无效。"));
  auto round_trip = validate_preview_png(rgba_png(3, 2), 1024, 1048576);
  ASSERT_TRUE(round_trip.has_value());
  EXPECT_EQ(round_trip->rgba, pattern(3, 2));
}

}  // namespace
}  // namespace quendari::content
