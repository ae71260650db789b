/*
 * Runs the placing calls on files in a temporary directory and checks both the returned text and
 * what is left on disk. The calls pass nullptr as the cancel flag, and the source folder lies
 * inside the destination directory.
 */
#include "worlds/export_placement.hpp"

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "core/system_error.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;

TEST(ExportPlacement, NewFileNeverReplacesOne) {
  fakes::TempDir dir;
  fakes::write_file(dir / "tmp" / "a.zip", "new");
  fakes::write_file(dir / "a.zip", "keep");
  auto r = place_new_file(dir / "tmp" / "a.zip", dir / "a.zip", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kSaveFailedKept) + system_error_text(EEXIST));
  EXPECT_EQ(fakes::read_file(dir / "a.zip"), "keep");
  // The same source is used again, so this also shows that the refused call left it in place.
  ASSERT_TRUE(place_new_file(dir / "tmp" / "a.zip", dir / "b.zip", nullptr));
  EXPECT_EQ(fakes::read_file(dir / "b.zip"), "new");
  EXPECT_FALSE(fs::exists(dir / "tmp" / "a.zip"));
}

TEST(ExportPlacement, ModelFilesGoIntoANewFolderOrNotAtAll) {
  fakes::TempDir dir;
  for (const char* name : {"world.obj", "world.mtl"}) fakes::write_file(dir / "tmp" / name, name);
  fs::create_directories(dir / "taken");
  // The folder is empty and still refused; world.obj has to stay in tmp, since the next call moves
  // it.
  EXPECT_EQ(place_model_files(dir / "tmp", dir / "taken", {"world.obj"}, nullptr).error(), kModelFolderFailed);
  // The readme is missing: what was moved goes again, with the folder.
  auto r = place_model_files(dir / "tmp", dir / "model", {"world.obj", "world.mtl", "说明.txt"}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string(kModelSaveFailed) + system_error_text(ENOENT));
  EXPECT_FALSE(fs::exists(dir / "model"));
  // The rollback unlinked the two model files after they had left tmp, so they are written afresh
  // along with the readme.
  fakes::write_file(dir / "tmp" / "说明.txt", "readme");
  fakes::write_file(dir / "tmp" / "world.obj", "obj");
  fakes::write_file(dir / "tmp" / "world.mtl", "mtl");
  ASSERT_TRUE(place_model_files(dir / "tmp", dir / "model", {"world.obj", "world.mtl", "说明.txt"}, nullptr));
  EXPECT_EQ(fakes::read_file(dir / "model" / "说明.txt"), "readme");
}

}  // namespace
}  // namespace quendari::worlds
