/*
 * Runs rename_no_replace on real entries in a temporary folder, because the refusal of a taken
 * name comes from the kernel. Each test makes its own TempDir, compares the returned error number
 * and then looks at the disk, so a refused move must also have left its source in place. The last
 * test needs a second file system and skips itself where /dev/shm does not offer one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "state/no_replace_rename.hpp"

namespace quendari::state {
namespace {

namespace fs = std::filesystem;

using fakes::read_file;
using fakes::write_file;

TEST(NoReplaceRename, MovesFilesAndFoldersToAFreeName) {
  fakes::TempDir scratch;
  write_file(scratch.path() / "a.txt", "a");
  fs::create_directories(scratch.path() / "dir" / "inner");
  EXPECT_EQ(rename_no_replace(scratch.path() / "a.txt", scratch.path() / "b.txt"), 0);
  EXPECT_EQ(rename_no_replace(scratch.path() / "dir", scratch.path() / "moved"), 0);
  EXPECT_EQ(read_file(scratch.path() / "b.txt"), "a");
  EXPECT_TRUE(fs::is_directory(scratch.path() / "moved" / "inner"));
  EXPECT_FALSE(fs::exists(scratch.path() / "dir"));
}

// A plain rename would replace each of these targets without a word.
TEST(NoReplaceRename, EveryOccupiedTargetIsLeftAlone) {
  fakes::TempDir scratch;
  const fs::path source = scratch.path() / "source";
  fs::create_directories(source);
  write_file(source / "level.dat", "save");
  write_file(scratch.path() / "file", "kept");
  fs::create_directories(scratch.path() / "empty");
  // The link's target is not created, so a check that follows links, such as fs::exists, would
  // call this name free.
  fs::create_symlink(scratch.path() / "nowhere", scratch.path() / "dangling");

  for (const char* target : {"file", "empty", "dangling"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(rename_no_replace(source, scratch.path() / target), EEXIST);
    EXPECT_EQ(read_file(source / "level.dat"), "save");
  }
  EXPECT_EQ(read_file(scratch.path() / "file"), "kept");
  EXPECT_TRUE(fs::is_empty(scratch.path() / "empty"));
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "dangling"));
}

TEST(NoReplaceRename, AnotherFileSystemIsReportedNotCopied) {
  struct stat shm {}, tmp {};
  fakes::TempDir scratch;
  // Equal device numbers mean one file system, where the rename would succeed instead of answering
  // EXDEV.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(scratch.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system here";
  }
  write_file(scratch.path() / "a", "a");
  // The process id keeps test runs going on at the same time from sharing one name in this common
  // folder.
  const fs::path elsewhere = fs::path("/dev/shm") / ("quendari-rename-" + std::to_string(::getpid()));
  EXPECT_EQ(rename_no_replace(scratch.path() / "a", elsewhere), EXDEV);
  EXPECT_TRUE(fs::exists(scratch.path() / "a"));
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace quendari::state
