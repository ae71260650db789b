/*
 * Checks the name rule on accepted and rejected names, then sweeps a real tree on disk. The second
 * test depends on its order: entries are made and back-dated, the start time is taken, and only
 * then is the live job's folder created, so age alone tells it from the old one.
 */
#include "app/stale_temporaries.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::app {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Back-dates an entry (not following a link) to an hour before now.
void age(const fs::path& path) {
  // The pair is access time, then modification time; the sweep reads the second. An hour is far
  // beyond its two-second margin.
  const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StaleTemporaries, NamesTheLauncherMakes) {
  for (const char* name : {".quendari-import-job1", ".quendari-export-7", ".tolvaren-0b4f.tmp",
                           "lib.jar.part-0b4f8a52-3c6e-4d1f-9a7b-2e5c8d9f1a3b"}) {
    EXPECT_TRUE(is_stale_temporary_name(name)) << name;
  }
  for (const char* name : {"quendari-import-job1", ".tolvaren-x", "world.tmp", "lib.jar.part-1", "lib.part-",
                           ".part-0b4f8a52-3c6e-4d1f-9a7b-2e5c8d9f1a3b", "save.part-0b4f8a52-3c6e-4d1f-9a7b-2e5c8d9fzzzz"}) {
    EXPECT_FALSE(is_stale_temporary_name(name)) << name;
  }
}

TEST(StaleTemporaries, OldOnesGoAThisRunsJobStaysAndNoLinkIsFollowed) {
  fakes::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path outside = dir / "outside";
  make_file(outside / "keep.txt");
  make_file(data / "instances" / "a" / ".quendari-import-old" / "region" / "r.0.0.mca");
  make_file(data / ".tolvaren-1234.tmp");
  // Counting cache as level 1, this file lies at level 6, within the limit of 8 used below.
  make_file(data / "cache" / "libraries" / "org" / "x" / "1.0" / "x-1.0.jar.part-0b4f8a52-3c6e-4d1f-9a7b-2e5c8d9f1a3b");
  make_file(data / "instances" / "a" / "options.txt");
  fs::create_directories(data / "instances" / "b");
  // This link's name matches, so the link itself must go while its target stays. The next one has
  // an ordinary name and must not be entered.
  fs::create_directory_symlink(outside, data / "instances" / "b" / ".quendari-export-linked");
  fs::create_directory_symlink(outside, data / "instances" / "b" / "linked-folder");
  make_file(outside / ".tolvaren-outside.tmp");
  // The recursive iterator does not enter linked folders by default, so the file outside is aged
  // separately. Being old and matching, it would be deleted if the sweep went through a link.
  for (const auto& entry : fs::recursive_directory_iterator(data)) age(entry.path());
  age(outside / ".tolvaren-outside.tmp");

  const auto started = std::chrono::system_clock::now();
  make_file(data / "instances" / "a" / ".quendari-import-live" / "level.dat");  // a job of this run

  remove_stale_temporaries({data}, 8, started);
  EXPECT_FALSE(fs::exists(data / "instances" / "a" / ".quendari-import-old"));
  EXPECT_FALSE(fs::exists(data / ".tolvaren-1234.tmp"));
  EXPECT_TRUE(fs::is_empty(data / "cache" / "libraries" / "org" / "x" / "1.0"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "instances" / "b" / ".quendari-export-linked")));
  EXPECT_TRUE(fs::exists(data / "instances" / "a" / ".quendari-import-live" / "level.dat"));
  EXPECT_TRUE(fs::exists(data / "instances" / "a" / "options.txt"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / ".tolvaren-outside.tmp")) << "never through a link";
}

}  // namespace
}  // namespace quendari::app
