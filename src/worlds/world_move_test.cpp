/*
 * Runs the move command on one save in a temporary folder and checks the answer together with what
 * is left on disk on both sides. Injected faults let folders under one root take the path for a
 * second file system and let a copy fail partway; one test uses a real second file system where
 * there is one. The faults are set before the call and cleared after the test. Tests of refused
 * moves go on to check that the source or the target was left as it was.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"

#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"
#include "worlds/move_faults.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

class MoveWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    save = f.make_save("World");
    write_file(save / "region" / "r.0.0.mca", std::string(50'000, 'r'));
    // The lock file sits below the top level, so the copy test can see that lock files are skipped
    // in subfolders too and that DIM1 still arrives without it.
    write_file(save / "DIM1" / "session.lock", "");
    fs::create_directories(target_dir);
  }
  // The faults are set through a free function, not held by the fixture, so without this reset
  // they would carry over into the next test in the same process.
  void TearDown() override { inject_move_faults({}); }
  Result<nlohmann::ordered_json> move(const fs::path& destination, const std::string& name = "World") {
    return f.call(move_world_command, json{{"id", "inst"}, {"name", name}, {"destination", destination.string()}});
  }
  // Compares contents and not just existence, so a save that was truncated or partly removed fails
  // as well.
  void expect_save_in_place() {
    EXPECT_EQ(read_file(save / "level.dat"), "level");
    EXPECT_EQ(read_file(save / "region" / "r.0.0.mca"), std::string(50'000, 'r'));
  }

  WorldsFixture f;
  fs::path save;
  fs::path target_dir = f.root / "backups";
};

TEST_F(MoveWorld, SameFileSystemIsARenameAnsweringTheNewPath) {
  struct stat before {}, after {};
  ASSERT_EQ(::stat((save / "level.dat").c_str(), &before), 0);
  auto moved = move(target_dir);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The answer is the resolved path, which differs from target_dir when the temporary root is
  // reached through a link.
  EXPECT_EQ(moved->get<std::string>(), (fs::canonical(target_dir) / "World").string());
  ASSERT_EQ(::stat((target_dir / "World" / "level.dat").c_str(), &after), 0);
  // A rename keeps the inode. A copy made while the original still exists would have to get
  // another one, so equal numbers show that no data was copied.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(fs::exists(save));
}

TEST_F(MoveWorld, AnotherFileSystemGetsAVerifiedCopyWithoutLockFiles) {
  OtherFileSystemDir other;
  if (!other.available()) GTEST_SKIP() << "no second file system here";
  auto moved = move(other.path());
  ASSERT_TRUE(moved.has_value()) << moved.error();
  const fs::path target = other.path() / "World";
  EXPECT_EQ(moved->get<std::string>(), target.string());
  EXPECT_EQ(read_file(target / "region" / "r.0.0.mca"), std::string(50'000, 'r'));
  EXPECT_FALSE(fs::exists(target / "session.lock"));
  EXPECT_FALSE(fs::exists(target / "DIM1" / "session.lock"));
  EXPECT_TRUE(fs::is_directory(target / "DIM1"));
  EXPECT_FALSE(fs::exists(save));
  // Listing the parent shows that no temporary folder was left beside the moved save.
  EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"World"});
}

TEST_F(MoveWorld, FailedCopyLeavesTheSaveAndNoTemporaryFolder) {
  inject_move_faults({.cross_device = true, .failing_file = 2, .error_number = ENOSPC});
  auto moved = move(target_dir);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), system_error_text(ENOSPC));
  expect_save_in_place();
  EXPECT_TRUE(fs::is_empty(target_dir));
}

TEST_F(MoveWorld, LinkOrSpecialFileInTheTreeKeepsTheSaveInPlace) {
  fs::create_symlink("/etc", save / "region" / "etc");
  inject_move_faults({.cross_device = true});
  auto moved = move(target_dir);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "存档包含符号链接，未移动。");
  // With the link gone, the second refusal can only come from the FIFO.
  fs::remove(save / "region" / "etc");

  ASSERT_EQ(::mkfifo((save / "DIM1" / "pipe").c_str(), 0600), 0);
  moved = move(target_dir);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "存档包含特殊文件，未移动。");
  expect_save_in_place();
  EXPECT_TRUE(fs::is_empty(target_dir));
}

TEST_F(MoveWorld, DestinationsThatCannotTakeTheSaveAreRefused) {
  fs::create_directories(save / "sub");
  write_file(f.game_dir / "saves" / "World2" / "level.dat", "other");
  struct Case {
    fs::path destination;
    const char* expected;
  };
  // The save itself counts as lying inside itself, and an empty path is answered like a folder
  // that does not exist.
  const std::vector<Case> cases{
      {save, "目标不能位于此存档内部"},
      {save / "sub", "目标不能位于此存档内部"},
      {f.root / "missing", "目标文件夹不存在"},
      {"", "目标文件夹不存在"},
  };
  // The cases can share one save because each refusal leaves it in place; the move that succeeds
  // has to come last, since it takes the save away.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    auto moved = move(c.destination);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), c.expected);
    expect_save_in_place();
  }
  // A sibling whose name starts like the save is not inside it.
  auto moved = move(f.game_dir / "saves" / "World2");
  ASSERT_TRUE(moved.has_value()) << moved.error();
}

// A plain rename replaces an empty folder or a dangling link; neither may go.
TEST_F(MoveWorld, SomethingOfTheSameNameAtTheTargetIsLeftAlone) {
  for (bool across : {false, true}) {
    SCOPED_TRACE(across);
    inject_move_faults({.cross_device = across});
    fs::create_directories(target_dir / "World");
    auto moved = move(target_dir);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "目标已有同名存档，未覆盖。");
    // This removes only an empty folder and throws otherwise, so it also notices anything the
    // refused move put inside.
    fs::remove(target_dir / "World");

    // The link points nowhere, so a check that follows links would report the name as free.
    fs::create_symlink(f.root / "nowhere", target_dir / "World");
    moved = move(target_dir);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), "目标已有同名存档，未覆盖。");
    EXPECT_TRUE(fs::is_symlink(target_dir / "World"));
    fs::remove(target_dir / "World");
    expect_save_in_place();
  }
}

TEST_F(MoveWorld, NamesThatAreNotSavesAreRefused) {
  write_file(f.game_dir / "saves" / "NoLevel" / "region" / "r.0.0.mca", "r");
  // "World/region" exists but is a path and not a name, ".." and the empty text would lead to a
  // folder other than a save, and "NoLevel" has a region file but no level.dat.
  for (const char* name : {"..", "World/region", "NoLevel", "Missing", ""}) {
    SCOPED_TRACE(name);
    auto moved = move(target_dir, name);
    ASSERT_FALSE(moved.has_value());
  }
  EXPECT_TRUE(fs::is_empty(target_dir));
  expect_save_in_place();
}

}  // namespace
}  // namespace quendari::worlds
