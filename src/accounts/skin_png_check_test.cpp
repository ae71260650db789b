/*
 * Feeds generated PNGs to check_skin_png and decodes its output again to see what became of them.
 * The tests cover the colour type and depth of the result, the pixel values, the loss of text
 * chunks and the refusals with their messages. make_png builds an input from a PngSpec, where a
 * field left out keeps its default, and decode_png reads back header, raw pixels and whether text
 * is present. One damaged input is made by editing the bytes of a finished PNG.
 */
#include "accounts/skin_png_check.hpp"

#include <gtest/gtest.h>

#include "accounts/skin_test_images.hpp"

namespace quendari::accounts {
namespace {

using testing::decode_png;
using testing::make_png;
using testing::PngSpec;

// Red and blue rise while green falls, so the entries are mostly not grey. With n = 16 the step is
// 255 / 15 = 17, and entry 1 is (17, 238, 17). n must be at least 2, because n - 1 is the divisor,
// and at most 256 for a PNG palette.
std::vector<spng_plte_entry> grey_palette(std::size_t n) {
  std::vector<spng_plte_entry> entries;
  for (std::size_t i = 0; i < n; ++i) {
    auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
    entries.push_back({v, static_cast<std::uint8_t>(255 - v), v, 0});
  }
  return entries;
}

// Even entries get alpha 200 and odd ones 0, so partly and fully transparent colours both occur. n
// must not exceed the 256 entries of type3_alpha.
spng_trns palette_alpha(std::size_t n) {
  spng_trns t{};
  t.n_type3_entries = static_cast<std::uint32_t>(n);
  for (std::size_t i = 0; i < n; ++i) t.type3_alpha[i] = static_cast<std::uint8_t>(i % 2 ? 0 : 200);
  return t;
}

TEST(CheckSkinPng, NormalisesEveryColourFormToEightBits) {
  // A grey key is given at the depth of its image, hence one key for 16 bits and another for 8.
  spng_trns grey_key{};
  grey_key.gray = 0x0707;
  spng_trns grey_key8{};
  grey_key8.gray = 7;
  struct Case {
    const char* what;
    PngSpec spec;
    // The colour type expected of the output; the input's own type is in spec.
    std::uint8_t color_type;
  } cases[] = {
      {"palette", {.bit_depth = 8, .color_type = SPNG_COLOR_TYPE_INDEXED, .palette = grey_palette(16)},
       SPNG_COLOR_TYPE_TRUECOLOR},
      {"palette with transparency",
       {.bit_depth = 8, .color_type = SPNG_COLOR_TYPE_INDEXED, .palette = grey_palette(16), .transparency = palette_alpha(16)},
       SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
      {"16-bit RGBA", {.bit_depth = 16, .color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA}, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
      {"2-bit grey", {.bit_depth = 2, .color_type = SPNG_COLOR_TYPE_GRAYSCALE}, SPNG_COLOR_TYPE_GRAYSCALE},
      {"8-bit grey with transparency", {.bit_depth = 8, .color_type = SPNG_COLOR_TYPE_GRAYSCALE, .transparency = grey_key8},
       SPNG_COLOR_TYPE_GRAYSCALE_ALPHA},
      {"16-bit grey with transparency", {.bit_depth = 16, .color_type = SPNG_COLOR_TYPE_GRAYSCALE, .transparency = grey_key},
       SPNG_COLOR_TYPE_GRAYSCALE_ALPHA},
      {"16-bit grey and alpha", {.bit_depth = 16, .color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA},
       SPNG_COLOR_TYPE_GRAYSCALE_ALPHA},
      {"64x32 RGB", {.height = 32, .color_type = SPNG_COLOR_TYPE_TRUECOLOR}, SPNG_COLOR_TYPE_TRUECOLOR},
  };
  for (const auto& c : cases) {
    auto checked = check_skin_png(make_png(c.spec));
    ASSERT_TRUE(checked) << c.what << ": " << checked.error();
    auto decoded = decode_png(*checked);
    ASSERT_TRUE(decoded) << c.what;
    EXPECT_EQ(decoded->ihdr.width, 64u) << c.what;
    EXPECT_EQ(decoded->ihdr.height, c.spec.height) << c.what;
    EXPECT_EQ(decoded->ihdr.bit_depth, 8) << c.what;
    EXPECT_EQ(decoded->ihdr.color_type, c.color_type) << c.what;
  }
}

// Compares pixel values, where the table above looks only at the header.
TEST(CheckSkinPng, PixelsSurviveTheRoundTrip) {
  PngSpec spec{.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  // 8-bit RGBA goes in and comes out in the same layout, so the rows can be compared byte for
  // byte.
  spec.rows = testing::pattern_rows(spec);
  auto checked = check_skin_png(make_png(spec));
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(decode_png(*checked)->raw, spec.rows);

  // Transparency on grey: the keyed level becomes alpha 0, others opaque; 16 bits keep their high byte.
  PngSpec grey{.bit_depth = 16, .color_type = SPNG_COLOR_TYPE_GRAYSCALE};
  // 2 bytes per pixel, high byte first: the first pixel is 0x1234, the second 0xABCD, and the rest
  // stay 0.
  grey.rows.assign(64 * 64 * 2, 0);
  grey.rows[0] = 0x12;
  grey.rows[1] = 0x34;
  grey.rows[2] = 0xAB;
  grey.rows[3] = 0xCD;
  spng_trns key{};
  // Equals the first pixel in both bytes; the comparison is made at 16 bits, before the low byte
  // is dropped.
  key.gray = 0x1234;
  grey.transparency = key;
  auto grey_checked = check_skin_png(make_png(grey));
  ASSERT_TRUE(grey_checked) << grey_checked.error();
  auto raw = decode_png(*grey_checked)->raw;
  ASSERT_GE(raw.size(), 4u);
  // The output has 2 bytes per pixel, grey then alpha: 0x1234 matches the key and gives (0x12, 0),
  // 0xABCD does not and gives (0xAB, 255).
  EXPECT_EQ(raw[0], 0x12);
  EXPECT_EQ(raw[1], 0);
  EXPECT_EQ(raw[2], 0xAB);
  EXPECT_EQ(raw[3], 255);

  // 2-bit grey level 3 is white at 8 bits.
  PngSpec two{.bit_depth = 2, .color_type = SPNG_COLOR_TYPE_GRAYSCALE};
  // 64 pixels of 2 bits take 16 bytes per row, and each 0xFF holds four pixels of level 3.
  two.rows.assign(16 * 64, 0xFF);
  auto two_checked = check_skin_png(make_png(two));
  ASSERT_TRUE(two_checked) << two_checked.error();
  EXPECT_EQ(decode_png(*two_checked)->raw, std::vector<unsigned char>(64 * 64, 255));
}

TEST(CheckSkinPng, TextChunksDoNotSurvive) {
  const std::string input = make_png({.texts = {{"Comment", "hello from the input"}}});
  // Shows first that the text is in the input and readable as plain bytes; otherwise its absence
  // from the output would prove nothing.
  ASSERT_TRUE(decode_png(input)->has_text);
  ASSERT_NE(input.find("hello from the input"), std::string::npos);
  auto checked = check_skin_png(input);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->find("hello from the input"), std::string::npos);
  EXPECT_FALSE(decode_png(*checked)->has_text);
}

// Replaces the IDAT chunk's data by its first half, with a valid CRC, so only
// the pixel stream is short.
std::string truncate_idat(const std::string& png) {
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the length stands
  // just before the name. The input must contain an IDAT chunk.
  const std::size_t type_at = png.find("IDAT");
  const std::size_t length_at = type_at - 4;
  const auto* p = reinterpret_cast<const unsigned char*>(png.data()) + length_at;
  // The length is big-endian: bytes 00 00 01 2C give 300, of which 150 are kept. Reading through
  // unsigned char avoids sign extension.
  const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  const std::uint32_t kept = length / 2;
  std::string chunk_type_and_data = png.substr(type_at, 4 + kept);
  std::string out = png.substr(0, length_at);
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((kept >> shift) & 0xFF);
  out += chunk_type_and_data;
  // CRC-32 over type and data, as the format defines it.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : chunk_type_and_data) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied only in the first case.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((crc >> shift) & 0xFF);
  // Skips by the old length, not by `kept`, to land behind the original data and its CRC.
  out += png.substr(type_at + 4 + length + 4);  // the rest, IEND included
  return out;
}

TEST(CheckSkinPng, Refusals) {
  // Enough bytes of noise after a valid image to reach an exact size.
  auto padded = [](std::size_t size) {
    // `size` must not be below the image's own size, or resize would cut into it. The added bytes
    // are zeros behind the end of the image.
    std::string png = testing::skin_png();
    png.resize(size, '\0');
    return png;
  };
  struct Case {
    const char* what;
    // A std::string with its own length, because the JPEG row contains zero bytes that would end a
    // C string early.
    std::string bytes;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"128x128", make_png({.width = 128, .height = 128}), "皮肤尺寸必须为 64×64 或 64×32 像素"},
      {"64x48", make_png({.height = 48}), "皮肤尺寸必须为 64×64 或 64×32 像素"},
      {"JPEG bytes", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20),
       "请选择有效的 PNG 皮肤"},
      {"empty", "", "请选择有效的 PNG 皮肤"},
      {"exactly 1 MiB", padded(1048576), nullptr},
      {"1 MiB and one byte", padded(1048577), "皮肤不能超过 1 MB"},
      {"truncated IDAT", truncate_idat(testing::skin_png()), "PNG 像素数据损坏"},
  };
  for (const auto& c : cases) {
    auto checked = check_skin_png(c.bytes);
    if (!c.message) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
    } else {
      // ASSERT leaves the test here, so error() below is not reached with a result that succeeded.
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace quendari::accounts
