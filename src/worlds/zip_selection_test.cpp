/*
 * Checks which save files a boxed export keeps, and the number parsing that file names depend on.
 * One table feeds path, dimension and box to the filter; the range and parser checks cover its
 * parts separately, so a failing row can be told from a failing conversion.
 */
#include "worlds/zip_selection.hpp"

#include <gtest/gtest.h>

namespace quendari::worlds {
namespace {

TEST(ZipSelection, KeepsWhatTheBoxTouches) {
  // Blocks -1..0 touch chunks -1 and 0 and regions -1 and 0.
  const Bounds box{-1, 0, 0, 255, -1, 0};
  // Block -1 lies in chunk -1, so the division must round down; truncating -1 / 16 would give 0
  // and lose that chunk.
  EXPECT_EQ(chunk_range(box).min_x, -1);
  EXPECT_EQ(chunk_range(box).max_x, 0);
  EXPECT_EQ(region_range(box).min_z, -1);
  EXPECT_EQ(region_range(box).max_z, 0);
  // Kept apart from the origin so that chunk and region numbers differ: c.66.62.mcc is kept
  // because 66 and 62 both lie in chunks 62..68.
  const Bounds far{1000, 1100, 0, 10, 1000, 1100};  // chunks 62..68, region 1
  struct Case {
    const char* path;
    const char* dimension;
    const Bounds& bounds;
    bool kept;
  };
  // Rows hold references to the boxes, which must outlive the table.
  const std::vector<Case> cases = {
      {"level.dat", "overworld", box, true},
      {"playerdata/u.dat", "overworld", box, true},
      {"region/r.0.0.mca", "overworld", box, true},
      {"region/r.-1.-1.mca", "overworld", box, true},
      {"region/r.1.0.mca", "overworld", box, false},
      {"region/r.-2.0.mca", "overworld", box, false},
      {"entities/r.-1.0.mca", "overworld", box, true},
      {"poi/r.0.-1.mca", "overworld", box, true},
      {"region/c.-1.0.mcc", "overworld", box, true},
      {"region/c.1.0.mcc", "overworld", box, false},
      {"region/c.66.62.mcc", "overworld", far, true},
      {"region/r.1.1.mca", "overworld", far, true},
      {"region/r.x.0.mca", "overworld", box, false},
      {"region/r.0.0.mca.bak", "overworld", box, false},
      {"region/r.+0.-0.mca", "overworld", box, true},
      {"region/r.0.0.mcr", "overworld", box, false},
      {"region/readme.txt", "overworld", box, false},
      {"dimensions/mod/x/region/r.0.0.mca", "overworld", box, false},
      {"dimensions/mod/data.dat", "nether", box, false},
      {"DIM-1/region/r.0.0.mca", "overworld", box, false},
      {"DIM1/data/raids.dat", "overworld", box, false},
      // A nether export: root files, DIM-1 outside its three folders, and
      // of those only what meets the box; nothing of the overworld's regions.
      {"level.dat", "nether", box, true},
      {"data/raids.dat", "nether", box, true},
      {"DIM-1/data/raids_nether.dat", "nether", box, true},
      {"DIM-1/region/r.0.0.mca", "nether", box, true},
      {"DIM-1/region/r.5.0.mca", "nether", box, false},
      {"DIM-1/poi/r.-1.-1.mca", "nether", box, true},
      {"region/r.0.0.mca", "nether", box, false},
      {"entities/r.0.0.mca", "nether", box, false},
      {"DIM1/region/r.0.0.mca", "nether", box, false},
      {"DIM1/region/r.0.0.mca", "end", box, true},
  };
  // A failed expectation doesn't stop the loop, so the path and dimension are printed to identify
  // the row.
  for (const auto& c : cases) EXPECT_EQ(zip_selection_keeps_file(c.path, c.dimension, c.bounds), c.kept) << c.path << " " << c.dimension;
}

TEST(ZipSelection, ParsesSignedDecimals) {
  EXPECT_EQ(parse_i32("+5"), 5);
  // The magnitude 2147483648 exceeds INT32_MAX, so negating after a 32-bit parse would reject this
  // valid minimum.
  EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
  EXPECT_EQ(parse_i32("+-1"), std::nullopt);
  EXPECT_EQ(parse_i32(""), std::nullopt);
  // Trailing characters reject the whole text instead of yielding 1.
  EXPECT_EQ(parse_i32("1x"), std::nullopt);
}

}  // namespace
}  // namespace quendari::worlds
