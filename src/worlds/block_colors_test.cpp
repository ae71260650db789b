/*
 * Pins the colour and air lookups for block-state texts against values written out by hand. Names
 * that match a class must give its fixed colour, other names a digest colour, and in both cases
 * the properties must not change the result. The air test is stricter and takes the whole text as
 * it stands.
 */
#include "worlds/block_colors.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quendari::worlds {
namespace {

// Packs like block_map_color, with red in the low byte: rgb(57, 112, 184) is 57 + 112 * 256 + 184
// * 65536 = 12087353.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

TEST(BlockColors, ClassesInTableOrder) {
  const std::uint32_t water = rgb(57, 112, 184), lava = rgb(240, 111, 32), green = rgb(99, 143, 70),
                      sand = rgb(214, 199, 147), white = rgb(224, 229, 225), dirt = rgb(129, 94, 65),
                      wood = rgb(160, 125, 78), glass = rgb(151, 197, 208), nether = rgb(123, 61, 60),
                      stone = rgb(132, 135, 138);
  // Several names contain words of two classes, so these rows fix which one wins:
  // nether_quartz_ore is white and not nether, crimson_planks is wood while crimson_nylium is
  // nether, and sandstone is sand and not stone.
  const std::vector<std::pair<const char*, std::uint32_t>> cases = {
      {"minecraft:water[level=0]", water},
      {"minecraft:lava", lava},
      {"minecraft:grass_block[snowy=true]", green},
      {"minecraft:oak_leaves", green},
      {"minecraft:moss_block", green},
      {"minecraft:sandstone", sand},
      {"minecraft:snow_block", white},
      {"minecraft:nether_quartz_ore", white},
      {"minecraft:white_wool", white},
      {"minecraft:mud", dirt},
      {"minecraft:oak_log", wood},
      {"minecraft:crimson_planks", wood},
      {"minecraft:packed_ice", glass},
      {"minecraft:netherrack", nether},
      {"minecraft:crimson_nylium", nether},
      {"minecraft:gravel", stone},
      {"minecraft:iron_ore", stone},
  };
  for (const auto& [name, colour] : cases) {
    EXPECT_EQ(block_map_color(name), colour) << name;
  }
  // Properties never pick a class: a waterlogged block is not water.
  EXPECT_NE(block_map_color("minecraft:kelp_plant[waterlogged=true]"), water);
  EXPECT_EQ(block_map_color("minecraft:kelp_plant[waterlogged=true]"), block_map_color("minecraft:kelp_plant"));
  // soul_sand matches no row: a digest colour.
  EXPECT_NE(block_map_color("minecraft:soul_sand"), sand);
  EXPECT_EQ(block_map_color("minecraft:soul_sand"), block_map_color("minecraft:soul_sand[x=1]"));
}

TEST(BlockColors, DigestColoursStayInTheMidRangeAndAreStable) {
  // Worked out independently from the first digest bytes of each name.
  EXPECT_EQ(block_map_color("minecraft:bedrock"), rgb(98, 117, 156));
  EXPECT_EQ(block_map_color("minecraft:soul_sand"), rgb(198, 88, 83));
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "mod:block_" + std::to_string(i);
    const std::uint32_t c = block_map_color(name);
    EXPECT_EQ(c, block_map_color(name));
    // The colour fills 24 bits, so the top byte stays zero.
    EXPECT_EQ(c >> 24, 0u);
    for (int shift : {0, 8, 16}) {
      const std::uint32_t channel = (c >> shift) & 0xFF;
      EXPECT_GE(channel, 80u);
      EXPECT_LE(channel, 199u);
    }
  }
}

TEST(BlockColors, AirIsExact) {
  EXPECT_TRUE(is_air_block("minecraft:air"));
  EXPECT_TRUE(is_air_block("minecraft:cave_air"));
  EXPECT_TRUE(is_air_block("minecraft:void_air"));
  // Unlike the colour lookup, the air test does not drop properties, so even an air name with
  // brackets fails.
  EXPECT_FALSE(is_air_block("minecraft:air[foo=bar]"));
  EXPECT_FALSE(is_air_block("Minecraft:air"));
  EXPECT_FALSE(is_air_block("air"));
}

}  // namespace
}  // namespace quendari::worlds
