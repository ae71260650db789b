/*
 * Tests the export information through the command table but without the dispatcher, so failures
 * point at the handler, the folder lookup or the reading itself. Saves are written into a
 * temporary game folder, and the answers are compared as JSON or by their exact error text. The
 * last tests cover two helpers on their own: the wrapper that runs blocking work, and the check
 * whether a world allows commands.
 */
#include "worlds/export_info.hpp"

#include <gtest/gtest.h>

#include "state/state_file.hpp"
#include "worlds/blocking_work.hpp"
#include "worlds/commands.hpp"
#include "worlds/save_folder.hpp"
#include "worlds/world_test_support.hpp"

namespace quendari::worlds {
namespace {

using fakes::NbtBytes;

// Finds the handler by name in command_bindings, so dropping or renaming the entry there makes
// these tests fail with "<no binding>".
Result<nlohmann::ordered_json> call_info(testing::WorldFixture& f, const std::string& name) {
  auto ctx = f.ctx();
  for (const auto& binding : command_bindings()) {
    if (binding.name == "world_export_info") {
      return binding.handler(ctx, nlohmann::json{{"id", "inst"}, {"name", name}});
    }
  }
  return fail("<no binding>");
}

TEST(WorldExportInfo, ReadsVersionSpawnAndHeights) {
  testing::WorldFixture f;
  // The spawn fields are stored as Int, Short and Byte to show that all three widths are accepted.
  // The byte 0xFE is signed, so SpawnZ reads as 254 - 256 = -2.
  f.make_save("new", NbtBytes().root().entry(10, "Data")
                         .entry(3, "DataVersion").i32(2825)
                         .entry(3, "SpawnX").i32(-12).entry(2, "SpawnY").i16(70).entry(1, "SpawnZ").u8(0xFE)
                         .end().end().str());
  f.make_save("old", NbtBytes().root().entry(10, "Data").entry(3, "DataVersion").i32(2824).end().end().str());
  // No Data compound: the root is read; a Long SpawnX counts as missing.
  f.make_save("bare", NbtBytes().root().entry(4, "SpawnX").i64(99).entry(3, "SpawnZ").i32(7).end().str());

  auto info = call_info(f, "new");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->dump(),
            R"({"data_version":2825,"spawn_x":-12,"spawn_y":70,"spawn_z":-2,"min_y":-64,"max_y":319,)"
            R"("dimensions":[],"limits":{"zip_horizontal":1024,"max_horizontal":128,"max_height":256,)"
            R"("schem":1048576,"obj":262144}})");
  auto old = call_info(f, "old");
  ASSERT_TRUE(old);
  EXPECT_EQ((*old)["min_y"], 0);
  EXPECT_EQ((*old)["max_y"], 255);
  auto bare = call_info(f, "bare");
  ASSERT_TRUE(bare);
  EXPECT_EQ((*bare)["data_version"], 0);
  EXPECT_EQ((*bare)["max_y"], 255);
  EXPECT_EQ((*bare)["spawn_x"], 0);
  EXPECT_EQ((*bare)["spawn_y"], 64);
  EXPECT_EQ((*bare)["spawn_z"], 7);
}

TEST(WorldExportInfo, ListsDimensionsWithRegionFolders) {
  testing::WorldFixture f;
  // An empty root is enough for a readable level.dat; the dimensions come from the folders alone.
  auto save = f.make_save("w", NbtBytes().root().end().str());
  std::filesystem::create_directories(save / "region");
  std::filesystem::create_directories(save / "DIM-1");  // no region inside
  std::filesystem::create_directories(save / "DIM1" / "region");
  auto info = call_info(f, "w");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["dimensions"].dump(), R"([{"id":"overworld","name":"主世界"},{"id":"end","name":"末地"}])");
  std::filesystem::create_directories(save / "DIM-1" / "region");
  // The same save now lists the nether too, because the folders are looked up again on each call.
  EXPECT_EQ((*call_info(f, "w"))["dimensions"].size(), 3u);
}

TEST(WorldExportInfo, RefusesBadNamesBeforeReading) {
  testing::WorldFixture f;
  // A damaged level.dat that would fail with its own message if it were read.
  fakes::write_file(f.save("bad") / "level.dat", "not gzip");
  EXPECT_EQ(call_info(f, "bad").error(), "level.dat 不是有效 GZIP NBT");
  for (const char* name : {"", ".", "..", "a/b", "a\\b"}) EXPECT_EQ(call_info(f, name).error(), kInvalidSaveName) << name;
  EXPECT_EQ(call_info(f, "missing").error(), kNotJavaSave);
  // A folder without level.dat, and one where level.dat is itself a directory, get the same answer
  // as a save that does not exist.
  std::filesystem::create_directories(f.save("nolevel"));
  EXPECT_EQ(call_info(f, "nolevel").error(), kNotJavaSave);
  std::filesystem::create_directories(f.save("dirlevel") / "level.dat");
  EXPECT_EQ(call_info(f, "dirlevel").error(), kNotJavaSave);

  auto ctx = f.ctx();
  // Called directly because call_info fixes the id to "inst". The save "bad" exists there and is
  // damaged, so the instance error shows that the lookup fails before any file is opened.
  auto unknown = world_export_info(ctx, nlohmann::json{{"id", "nope"}, {"name", "bad"}});
  EXPECT_EQ(unknown.error(), state::kInstanceNotFound);
}

TEST(WorldExportInfo, WorkThatThrowsAnswersInterrupted) {
  // An exception must not leave run_blocking: it becomes an error carrying the text passed in, and
  // "boom" is not shown. The second call shows that a normal result comes through unchanged.
  auto answer = run_blocking<int>([]() -> Result<int> { throw std::runtime_error("boom"); }, kExportInfoInterrupted);
  EXPECT_EQ(answer.error(), kExportInfoInterrupted);
  EXPECT_EQ(*run_blocking<int>([]() -> Result<int> { return 7; }, kExportInfoInterrupted), 7);
}

TEST(SaveFolder, AllowCommandsNeedsByteOne) {
  using formats::NbtValue;
  auto data = [](std::vector<formats::NbtEntry> entries) { return NbtValue(formats::NbtCompound{std::move(entries)}); };
  EXPECT_TRUE(world_allows_commands(data({{"allowCommands", NbtValue(std::int8_t{1})}})));
  // Either spelling of the key is enough: a 0 under one does not cancel a 1 under the other.
  EXPECT_TRUE(world_allows_commands(data({{"allowCommands", NbtValue(std::int8_t{0})}, {"allow_commands", NbtValue(std::int8_t{1})}})));
  // The type counts as well as the value: an Int 1 is refused, and so is a Byte 2 below.
  EXPECT_FALSE(world_allows_commands(data({{"allowCommands", NbtValue(std::int32_t{1})}})));
  EXPECT_FALSE(world_allows_commands(data({{"allowCommands", NbtValue(std::int8_t{2})}})));
  EXPECT_FALSE(world_allows_commands(data({})));
}

}  // namespace
}  // namespace quendari::worlds
