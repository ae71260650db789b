#include "schematics/schematic_thumbnail.hpp"

#include <gtest/gtest.h>

#include "schematics/schematics_test_support.hpp"

namespace quendari::schematics {
namespace {

using testing::decode_png;
using testing::Pixels;

constexpr std::uint32_t kRed = 0xFF0000C8;   // r 200
constexpr std::uint32_t kBlue = 0xFFC80000;  // b 200

Pixels thumbnail(const std::array<std::uint32_t, 3>& dims, const std::vector<std::uint32_t>& colors) {
  auto url = render_schematic_thumbnail(dims, colors);
  EXPECT_TRUE(url) << url.error();
  Pixels pixels = decode_png(url.value_or(""));
  EXPECT_EQ(pixels.width, 128u);
  EXPECT_EQ(pixels.height, 128u);
  return pixels;
}

std::array<std::uint8_t, 4> rgba(const Pixels& p, std::uint32_t x, std::uint32_t y) {
  const auto* at = p.at(x, y);
  return {at[0], at[1], at[2], at[3]};
}

// Columns and rows of the opaque pixels: {left, top, right, bottom}.
std::array<std::uint32_t, 4> opaque_bounds(const Pixels& p) {
  std::array<std::uint32_t, 4> bounds{128, 128, 0, 0};
  for (std::uint32_t y = 0; y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      if (p.at(x, y)[3] == 0) continue;
      bounds = {std::min(bounds[0], x), std::min(bounds[1], y), std::max(bounds[2], x), std::max(bounds[3], y)};
    }
  }
  return bounds;
}

TEST(SchematicThumbnail, OneBlockIsTheCubeWithThreeShades) {
  const Pixels p = thumbnail({1, 1, 1}, {kRed});
  // The up face is the diamond (8, 36), (64, 8), (120, 36), (64, 64).
  EXPECT_EQ(rgba(p, 64, 10), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(rgba(p, 10, 36), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(rgba(p, 117, 36), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(rgba(p, 64, 7)[3], 0);    // just above the top corner
  EXPECT_EQ(rgba(p, 6, 36)[3], 0);    // left of the left corner
  // East (+x) on the right at 0.73, south (+z) on the left at 0.88.
  EXPECT_EQ(rgba(p, 100, 80), (std::array<std::uint8_t, 4>{146, 0, 0, 255}));
  EXPECT_EQ(rgba(p, 28, 80), (std::array<std::uint8_t, 4>{176, 0, 0, 255}));
  EXPECT_EQ(opaque_bounds(p), (std::array<std::uint32_t, 4>{8, 8, 119, 119}));
  EXPECT_EQ(rgba(p, 2, 2)[3], 0);
  EXPECT_EQ(rgba(p, 125, 125)[3], 0);
}

TEST(SchematicThumbnail, FlatBuildScalesToFitTheWiderSide) {
  // scale 0.875: x from 8 to 120, y from 35.5625 to 92.4375.
  const Pixels p = thumbnail({64, 1, 64}, std::vector<std::uint32_t>(64 * 64, kBlue));
  EXPECT_EQ(opaque_bounds(p), (std::array<std::uint32_t, 4>{8, 36, 119, 91}));
}

TEST(SchematicThumbnail, LargeBuildsAreDrawnAtHalfResolution) {
  // A 64³ build whose 2³ cells each hold one colour looks exactly like the 32³ build of those colours.
  std::vector<std::uint32_t> small(32 * 32 * 32), large(64 * 64 * 64);
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t z = 0; z < 32; ++z) {
      for (std::uint32_t x = 0; x < 32; ++x) {
        small[(y * 32 + z) * 32 + x] = (x + y + z) % 3 == 0 ? 0 : 0xFF000000u | (x * 8) | (y * 8) << 8 | (z * 8) << 16;
      }
    }
  }
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t z = 0; z < 64; ++z) {
      for (std::uint32_t x = 0; x < 64; ++x) large[(y * 64 + z) * 64 + x] = small[((y / 2) * 32 + z / 2) * 32 + x / 2];
    }
  }
  EXPECT_EQ(draw_schematic_thumbnail({64, 64, 64}, large), draw_schematic_thumbnail({32, 32, 32}, small));
}

TEST(SchematicThumbnail, HiddenFacesAndFartherBlocksLose) {
  // Red under blue: the red top is never drawn, so no pixel has the full red.
  const Pixels stacked = thumbnail({1, 2, 1}, {kRed, kBlue});
  // Red at (0, 0, 0) and blue at (1, 1, 1) cover the same pixels; blue is nearer.
  std::vector<std::uint32_t> diagonal(8, 0);
  diagonal[0] = kRed;
  diagonal[7] = kBlue;
  const Pixels behind = thumbnail({2, 2, 2}, diagonal);
  for (const Pixels* p : {&stacked, &behind}) {
    bool full_red = false, any_red = false;
    for (std::uint32_t y = 0; y < 128; ++y) {
      for (std::uint32_t x = 0; x < 128; ++x) {
        full_red |= p->at(x, y)[0] == 200;
        any_red |= p->at(x, y)[0] != 0;
      }
    }
    EXPECT_FALSE(full_red);
    if (p == &behind) {
      EXPECT_FALSE(any_red);
    } else {
      EXPECT_TRUE(any_red);  // the lower block's sides still show
    }
  }
}

TEST(SchematicThumbnail, EmptyBuildIsATransparentPicture) {
  const Pixels p = thumbnail({3, 3, 3}, std::vector<std::uint32_t>(27, 0));
  EXPECT_EQ(opaque_bounds(p), (std::array<std::uint32_t, 4>{128, 128, 0, 0}));
}

}  // namespace
}  // namespace quendari::schematics
