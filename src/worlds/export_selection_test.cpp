/*
 * Probes the selection rules at their edges: boxes at a limit and one step past it, JSON with one
 * key spoilt at a time, and dimension names that must match exactly. The refusal texts of the
 * boxes are compared whole, so the order of the checks shows in which message comes back.
 */
#include "worlds/export_selection.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::worlds {
namespace {

// Turns extents into inclusive corners starting at x = 0 and z = 0: box(1024, 4096, 1024, -2048)
// spans y from -2048 to 2047.
Bounds box(std::int32_t w, std::int32_t h, std::int32_t l, std::int32_t min_y = 0) {
  return Bounds{0, w - 1, min_y, min_y + h - 1, 0, l - 1};
}

TEST(ExportSelection, LimitsPerFormat) {
  const std::string schem_text = "选区过大：宽、长最多 128 格，高最多 256 格；此格式最多 1048576 个方块，请缩小范围。";
  const std::string obj_text = "选区过大：宽、长最多 128 格，高最多 256 格；此格式最多 262144 个方块，请缩小范围。";
  struct Case {
    Bounds bounds;
    const char* format;
    std::string refusal;  // empty: accepted
  };
  // 128 x 64 x 128 is exactly the schem limit of 1,048,576, and 64 x 64 x 64 exactly the obj limit
  // of 262,144; box(1, 257, 1) breaks the height rule alone.
  const std::vector<Case> cases = {
      {box(1024, 4096, 1024, -2048), "zip", ""},
      {box(1025, 16, 1), "zip", kZipSelectionTooWide},
      {box(1, 16, 1025), "zip", kZipSelectionTooWide},
      {box(128, 64, 128), "schem", ""},
      {box(128, 65, 128), "schem", schem_text},
      {box(129, 1, 1), "schem", schem_text},
      {box(1, 257, 1), "schem", schem_text},
      {box(64, 64, 64), "obj", ""},
      {box(65, 64, 64), "obj", obj_text},
      {Bounds{0, 0, -2049, 0, 0, 0}, "zip", kSelectionHeight},
      {Bounds{0, 0, 0, 2048, 0, 0}, "zip", kSelectionHeight},
      {Bounds{1, 0, 0, 0, 0, 0}, "zip", kSelectionInvalid},
      {Bounds{0, 30'000'001, 0, 0, 0, 0}, "zip", kSelectionInvalid},
      {Bounds{0, 0, 0, 0, -30'000'001, 0}, "zip", kSelectionInvalid},
      // The coordinate message comes before the height message.
      {Bounds{0, 0, -3000, 0, 1, 0}, "zip", kSelectionInvalid},
  };
  for (const auto& c : cases) {
    auto size = check_export_selection(c.bounds, c.format);
    if (c.refusal.empty()) {
      EXPECT_TRUE(size) << c.format << " " << size.error();
    } else {
      ASSERT_FALSE(size) << c.format;
      EXPECT_EQ(size.error(), c.refusal);
    }
  }
  // The widest accepted x range: 30,000,000 + 30,000,000 + 1 blocks, the 1 being block 0.
  EXPECT_EQ(*selection_dimensions(Bounds{-30'000'000, 30'000'000, -2048, 2047, -1, 0}),
            (SelectionSize{60'000'001, 4096, 2}));
}

TEST(ExportSelection, BoundsNeedsSixIntegers) {
  auto json = nlohmann::json::parse(R"({"min_x":-1,"max_x":2,"min_y":-64,"max_y":319,"min_z":5,"max_z":6,"x":0})");
  EXPECT_EQ(*bounds_from_json(json), (Bounds{-1, 2, -64, 319, 5, 6}));
  auto missing = json;
  missing.erase("max_z");
  EXPECT_EQ(bounds_from_json(missing).error(), "missing field `max_z`");
  auto big = json;
  // One more than the largest int32. The LL literal is stored as a signed number, whereas the
  // parser stores non-negative numbers as unsigned, so this takes the signed branch of the range
  // check.
  big["min_x"] = 2147483648LL;
  EXPECT_FALSE(bounds_from_json(big));
  auto text = json;
  text["min_y"] = "0";
  EXPECT_FALSE(bounds_from_json(text));
  auto fraction = json;
  fraction["min_y"] = 0.5;
  EXPECT_FALSE(bounds_from_json(fraction));
}

TEST(ExportSelection, DimensionFolders) {
  fakes::TempDir save;
  EXPECT_EQ(*export_dimension_folder(save.path(), "overworld"), save.path());
  auto nether = export_dimension_folder(save.path(), "nether");
  ASSERT_TRUE(nether);  // even without a DIM-1 folder
  EXPECT_EQ(nether->filename(), "DIM-1");
  EXPECT_EQ(export_dimension_folder(save.path(), "end")->filename(), "DIM1");
  // The folder's name is no dimension name, and case counts.
  EXPECT_EQ(export_dimension_folder(save.path(), "DIM-1").error(), kInvalidDimension);
  EXPECT_EQ(export_dimension_folder(save.path(), "Nether").error(), kInvalidDimension);
}

}  // namespace
}  // namespace quendari::worlds
