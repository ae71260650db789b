/*
 * Moves a folder of two files and a single file, by plain rename, onto a real second file system
 * where there is one, and along the copy path forced by injected faults. The checks look at both
 * ends of the move, because a failure must leave the source readable and a success must leave it
 * gone. They also look for leftover temporary siblings in the target's folder.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/system_error.hpp"
#include "worlds/management_test_support.hpp"
#include "worlds/move_faults.hpp"
#include "worlds/verified_move.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;

class VerifiedMove : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(folder / "level.dat", "level");
    write_file(folder / "region" / "r.0.0.mca", std::string(70'000, 'r'));
    write_file(file, "picture");
  }
  // The faults are set through a free function and not held by the fixture, so they would
  // otherwise reach the next test.
  void TearDown() override { inject_move_faults({}); }

  fakes::TempDir scratch;
  fs::path folder = scratch / "World";
  fs::path file = scratch / "shot.png";
};

TEST_F(VerifiedMove, SameFileSystemRenamesFilesAndFolders) {
  ASSERT_TRUE(move_verified(folder, scratch / "Moved").has_value());
  ASSERT_TRUE(move_verified(file, scratch / "moved.png").has_value());
  EXPECT_EQ(read_file(scratch / "Moved" / "level.dat"), "level");
  EXPECT_EQ(read_file(scratch / "moved.png"), "picture");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(VerifiedMove, OccupiedDestinationIsNeverReplaced) {
  write_file(scratch / "taken" / "mine", "mine");
  // An empty folder is a case of its own: a plain POSIX rename of a folder would silently replace
  // it.
  fs::create_directories(scratch / "empty");
  // fs::exists follows links and would call this name free; name_taken uses lstat and sees the
  // link itself.
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  for (const char* name : {"taken", "empty", "dangling"}) {
    SCOPED_TRACE(name);
    auto moved = move_verified(folder, scratch / name);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), kTargetExists);
    EXPECT_EQ(read_file(folder / "level.dat"), "level");
  }
  EXPECT_EQ(read_file(scratch / "taken" / "mine"), "mine");
  EXPECT_TRUE(fs::is_empty(scratch / "empty"));
  EXPECT_TRUE(fs::is_symlink(scratch / "dangling"));
}

// Across file systems the item is copied through a temporary sibling, checked,
// put in place and only then removed at the source.
TEST_F(VerifiedMove, AnotherFileSystemGetsAVerifiedCopy) {
  OtherFileSystemDir other;
  // Machines without a second file system still run the copy path in the tests that set
  // cross_device.
  if (!other.available()) GTEST_SKIP() << "no second file system here";
  ASSERT_TRUE(move_verified(folder, other.path() / "World").has_value());
  ASSERT_TRUE(move_verified(file, other.path() / "shot.png").has_value());
  EXPECT_EQ(read_file(other.path() / "World" / "region" / "r.0.0.mca"), std::string(70'000, 'r'));
  EXPECT_EQ(read_file(other.path() / "shot.png"), "picture");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(file));
  // Comparing the whole listing also proves that no temporary sibling stayed behind.
  EXPECT_EQ(names_in(other.path()), (std::vector<std::string>{"World", "shot.png"}));
}

TEST_F(VerifiedMove, FailedCopyLeavesTheSourceAndNoTemporaryCopy) {
  // cross_device makes relocate act as if the rename had answered EXDEV. The folder holds two
  // files, so failing at the second leaves a temporary tree with one finished file in it, which
  // must be removed as a whole.
  inject_move_faults({.cross_device = true, .failing_file = 2, .error_number = EIO});
  auto moved = move_verified(folder, scratch / "Moved");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), system_error_text(EIO));
  EXPECT_EQ(read_file(folder / "region" / "r.0.0.mca"), std::string(70'000, 'r'));
  EXPECT_FALSE(fs::exists(scratch / "Moved"));
  EXPECT_FALSE(has_entry_starting_with(scratch.path(), ".tolvaren-transfer-"));

  // A single file needs just one copy, so the first one has to fail.
  inject_move_faults({.cross_device = true, .failing_file = 1, .error_number = ENOSPC});
  moved = move_verified(file, scratch / "moved.png");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), system_error_text(ENOSPC));
  EXPECT_EQ(read_file(file), "picture");
  EXPECT_FALSE(has_entry_starting_with(scratch.path(), ".tolvaren-transfer-"));
}

TEST_F(VerifiedMove, CopyPathMovesWhenRenamingIsNotPossible) {
  // With no failing file set, the copy, the second rename, the flush and the removal of the source
  // all run within one file system.
  inject_move_faults({.cross_device = true});
  ASSERT_TRUE(move_verified(folder, scratch / "Moved").has_value());
  EXPECT_EQ(read_file(scratch / "Moved" / "level.dat"), "level");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(has_entry_starting_with(scratch.path(), ".tolvaren-transfer-"));
}

}  // namespace
}  // namespace quendari::worlds
