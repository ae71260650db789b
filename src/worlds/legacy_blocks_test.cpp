/*
 * Checks the embedded table through its public lookups: row and id totals, exact texts of chosen
 * rows, and the message for pairs without a row. The totals are fixed numbers, so a change to the
 * table's rows has to be matched here.
 */
#include "worlds/legacy_blocks.hpp"

#include <set>

#include <gtest/gtest.h>

namespace quendari::worlds {
namespace {

TEST(LegacyBlocks, TableHoldsEveryNumericBlockOfTheOldSaves) {
  EXPECT_EQ(legacy_block_table_size(), 1682u);
  std::size_t with_properties = 0;
  std::set<unsigned> ids;
  // Ids run far past 255 to show that higher ones find nothing.
  for (unsigned id = 0; id < 4096; ++id) {
    for (unsigned data = 0; data < 16; ++data) {
      if (const auto* name = find_legacy_block(static_cast<std::uint16_t>(id), static_cast<std::uint8_t>(data))) {
        ids.insert(id);
        EXPECT_TRUE(name->starts_with("minecraft:")) << *name;
        if (name->find('[') != std::string::npos) ++with_properties;
      }
    }
  }
  EXPECT_EQ(with_properties, 1449u);
  // All of 0 to 255 except 253 and 254.
  EXPECT_EQ(ids.size(), 254u);
  EXPECT_EQ(*ids.rbegin(), 255u);
  EXPECT_FALSE(ids.contains(253));
  EXPECT_FALSE(ids.contains(254));
}

TEST(LegacyBlocks, TellingRowsKeepTheTablesPropertyOrder) {
  const std::vector<std::tuple<int, int, std::string>> rows = {
      {0, 0, "minecraft:air"},
      {2, 0, "minecraft:grass_block[snowy=false]"},
      {9, 0, "minecraft:water[level=0]"},
      {17, 4, "minecraft:oak_log[axis=x]"},
      {17, 12, "minecraft:oak_wood"},
      {35, 14, "minecraft:red_wool"},
      {64, 0, "minecraft:oak_door[hinge=right,half=lower,powered=false,facing=east,open=false]"},
      {255, 3, "minecraft:structure_block[mode=data]"},
  };
  for (const auto& [id, data, name] : rows) {
    auto got = legacy_block_name(static_cast<std::uint16_t>(id), static_cast<std::uint8_t>(data));
    ASSERT_TRUE(got) << id << ":" << data;
    // Compared as text, so the order of the properties inside the brackets counts too.
    EXPECT_EQ(*got, name);
  }
}

TEST(LegacyBlocks, PairsOutsideTheTableNameThemselves) {
  // 253:0 is in range with no row, 256:0 has the first id past the array, 65535 is the largest
  // 16-bit id, and 1:15 is a known id with an unused data value.
  for (auto [id, data] : std::vector<std::pair<int, int>>{{253, 0}, {256, 0}, {4095, 15}, {65535, 7}, {1, 15}}) {
    auto got = legacy_block_name(static_cast<std::uint16_t>(id), static_cast<std::uint8_t>(data));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "旧版方块 " + std::to_string(id) + ":" + std::to_string(data) +
                               " 没有可靠的转换映射，请改用 ZIP 导出以保留原始内容。");
  }
}

}  // namespace
}  // namespace quendari::worlds
