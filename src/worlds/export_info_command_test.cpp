// `world_export_info` as the window calls it: through the dispatcher, which
// checks the argument shapes and runs the read as a task.
#include <gtest/gtest.h>

#include "state/command_rejections.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "worlds/save_folder.hpp"

namespace quendari::worlds {
namespace {

using fakes::NbtBytes;
using nlohmann::json;

constexpr const char* kDamaged = "level.dat 不是有效 GZIP NBT";

// Registers one instance, "inst", whose game folder is a temporary directory, so the save name "w"
// resolves to saves/w inside it. Calls go by command name and JSON arguments, which puts the
// argument checks in the path of every test.
struct ExportInfoCall : fakes::CommandFixture {
  fakes::TempDir game;
  ExportInfoCall() {
    state::Instance instance;
    instance.id = "inst";
    instance.name = "实例";
    instance.game_dir = game.path().string();
    (*state->config.lock())->instances.push_back(instance);
  }
  std::filesystem::path save(const std::string& name) { return game / "saves" / name; }
  std::filesystem::path make_save(const std::string& name, const NbtBytes& document) {
    fakes::write_file(save(name) / "level.dat", fakes::gzip_bytes(document.str()));
    return save(name);
  }
  Result<nlohmann::ordered_json> info(const std::string& name) {
    return call("world_export_info", json{{"id", "inst"}, {"name", name}});
  }
};

TEST(WorldExportInfoCommand, VersionDecidesHeightsAndSpawnFallsBackPerField) {
  struct Case {
    const char* what;
    // Holds bare fields with no closing tag; the loop below wraps them in Data and closes both
    // compounds. The number given to entry is the NBT tag type: 3 is Int, 4 is Long and 10 is a
    // compound.
    NbtBytes data;  // the fields inside Data
    std::int64_t version, min_y, max_y, spawn_x, spawn_y, spawn_z;
  };
  // The first two rows sit on either side of the version where the height range changes. The
  // others leave out or mistype one field to show that its neighbours keep their stored values:
  // the Long SpawnX of 5 answers 0 while SpawnY stays 80.
  const Case cases[] = {
      {"last short version", NbtBytes().entry(3, "DataVersion").i32(2824), 2824, 0, 255, 0, 64, 0},
      {"first tall version", NbtBytes().entry(3, "DataVersion").i32(2825), 2825, -64, 319, 0, 64, 0},
      {"no version", NbtBytes().entry(3, "SpawnZ").i32(-9), 0, 0, 255, 0, 64, -9},
      {"no SpawnY", NbtBytes().entry(3, "SpawnX").i32(5).entry(3, "SpawnZ").i32(6), 0, 0, 255, 5, 64, 6},
      {"a Long SpawnX", NbtBytes().entry(4, "SpawnX").i64(5).entry(3, "SpawnY").i32(80), 0, 0, 255, 0, 80, 0},
  };
  for (const auto& c : cases) {
    // A new fixture per row gives each one its own game folder, so the name "w" can be reused.
    ExportInfoCall f;
    f.make_save("w", NbtBytes().root().entry(10, "Data").raw(c.data.str()).end().end());
    auto answer = f.info("w");
    ASSERT_TRUE(answer) << c.what << ": " << answer.error();
    EXPECT_EQ((*answer)["data_version"], c.version) << c.what;
    EXPECT_EQ((*answer)["min_y"], c.min_y) << c.what;
    EXPECT_EQ((*answer)["max_y"], c.max_y) << c.what;
    EXPECT_EQ((*answer)["spawn_x"], c.spawn_x) << c.what;
    EXPECT_EQ((*answer)["spawn_y"], c.spawn_y) << c.what;
    EXPECT_EQ((*answer)["spawn_z"], c.spawn_z) << c.what;
  }
}

TEST(WorldExportInfoCommand, WholeAnswerListsOnlyDimensionsWithRegionFolders) {
  ExportInfoCall f;
  auto save = f.make_save("w", NbtBytes().root().entry(10, "Data").entry(3, "DataVersion").i32(3465).end().end());
  std::filesystem::create_directories(save / "region");
  std::filesystem::create_directories(save / "DIM-1" / "data");  // a nether never generated
  std::filesystem::create_directories(save / "DIM1" / "region");
  auto answer = f.info("w");
  ASSERT_TRUE(answer) << answer.error();
  // Comparing the dumped text also fixes the order of the keys, which comparing parsed JSON
  // objects might not.
  EXPECT_EQ(answer->dump(),
            R"({"data_version":3465,"spawn_x":0,"spawn_y":64,"spawn_z":0,"min_y":-64,"max_y":319,)"
            R"("dimensions":[{"id":"overworld","name":"主世界"},{"id":"end","name":"末地"}],)"
            R"("limits":{"zip_horizontal":1024,"max_horizontal":128,"max_height":256,"schem":1048576,"obj":262144}})");
}

TEST(WorldExportInfoCommand, RefusedNamesReadNothing) {
  ExportInfoCall f;
  // A damaged level.dat wherever a refused name could lead; the control shows
  // such a file is read and answered with its own message when reached.
  const std::string damaged = "not gzip";
  fakes::write_file(f.save("ok") / "level.dat", damaged);
  fakes::write_file(f.game / "saves" / "level.dat", damaged);
  fakes::write_file(f.game / "level.dat", damaged);
  fakes::write_file(f.save("a") / "b" / "level.dat", damaged);
  // Where the backslash is an ordinary character this creates one folder with that name; on
  // Windows it is the nested a/b again. The name has to be refused in both cases.
  fakes::write_file(f.save("a\\b") / "level.dat", damaged);
  EXPECT_EQ(f.info("ok").error(), kDamaged);
  // Joined to the saves folder, the empty name and "." would reach saves/level.dat, ".." the one
  // in the game folder, and "../saves/ok" the control save by a detour. Getting the name error
  // instead of the damaged-file error proves that none was read.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "../saves/ok"})
    EXPECT_EQ(f.info(name).error(), kInvalidSaveName) << name;
  // This name is well formed, so it passes the name check and fails only because no save is there.
  EXPECT_EQ(f.info("missing").error(), kNotJavaSave);
  EXPECT_EQ(f.call("world_export_info", json{{"id", "other"}, {"name", "ok"}}).error(), state::kInstanceNotFound);
}

TEST(WorldExportInfoCommand, ArgumentShapesAreCheckedFirst) {
  ExportInfoCall f;
  // If the handler ran before the shape check, a call that reached this file would answer with the
  // damaged-file message.
  fakes::write_file(f.save("ok") / "level.dat", "not gzip");
  EXPECT_EQ(f.call("world_export_info", json{{"id", "inst"}}).error(),
            state::missing_key_text("world_export_info", "name"));
  EXPECT_EQ(f.call("world_export_info", json{{"id", "inst"}, {"name", 5}}).error(),
            state::invalid_args_text("name", "world_export_info", state::invalid_type_detail(json(5), "a string")));
}

}  // namespace
}  // namespace quendari::worlds
