/*
 * Checks the file listing against real temporary trees: what is skipped, what is refused, and the
 * exact limits on depth and count. Most tests go through collect, which lists a tree from its root
 * and returns either the sorted relative names or the error text.
 */
#include "worlds/world_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;

// Sorts the names because folders are listed in whatever order the system gives. The null default
// stands for a walk without cancellation.
Result<std::vector<std::string>> collect(const fs::path& root, runtime::CancelFlag cancel = nullptr) {
  std::vector<WorldFile> files;
  auto status = collect_world_files(root, root, files, cancel);
  if (!status) return fail(status.error());
  std::vector<std::string> names;
  for (const auto& f : files) {
    EXPECT_EQ(f.path, root / f.relative);
    names.push_back(f.relative);
  }
  std::ranges::sort(names);
  return names;
}

TEST(WorldFiles, SkipsOnlyTheRootSessionLock) {
  fakes::TempDir save;
  fakes::write_file(save / "session.lock", "");
  fakes::write_file(save / "level.dat", "x");
  EXPECT_EQ(*collect(save.path()), std::vector<std::string>{"level.dat"});
  // The same name one folder down is ordinary data and has to be listed.
  fakes::write_file(save / "data" / "session.lock", "");
  fakes::write_file(save / "region" / "r.0.0.mca", "");
  EXPECT_EQ(*collect(save.path()), (std::vector<std::string>{"data/session.lock", "level.dat", "region/r.0.0.mca"}));
}

TEST(WorldFiles, EmptySaveGivesNothing) {
  fakes::TempDir save;
  EXPECT_TRUE(collect(save.path())->empty());
}

TEST(WorldFiles, RefusesLinksEvenIntoTheSave) {
  // Covers a link to a file and one to a folder; both targets lie inside the save, which earns no
  // exception.
  for (bool folder : {false, true}) {
    fakes::TempDir save;
    fakes::write_file(save / "data" / "a.dat", "x");
    if (folder) fs::create_directory_symlink(save / "data", save / "link");
    else fs::create_symlink(save / "data" / "a.dat", save / "link");
    EXPECT_EQ(collect(save.path()).error(), kSaveHasLink) << folder;
  }
}

TEST(WorldFiles, RefusesSpecialFiles) {
  fakes::TempDir save;
  fs::create_directories(save / "data");
  // The walk only reads the pipe's metadata; opening it for reading could block for want of a
  // writer.
  ASSERT_EQ(::mkfifo((save / "data" / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(collect(save.path()).error(), kSaveHasSpecialFile);
}

TEST(WorldFiles, DepthLimits) {
  fakes::TempDir save;
  fs::path deep = save.path();
  for (int i = 0; i < 48; ++i) deep /= "d";
  fs::create_directories(deep);
  EXPECT_TRUE(collect(save.path()));  // a folder 48 levels down is walked
  fakes::write_file(deep / "f", "");   // its file has 48 "/" in its name
  EXPECT_EQ(collect(save.path()).error(), kSaveTooManyFiles);
  fs::remove(deep / "f");
  fs::create_directories(deep / "e");  // 49 levels
  EXPECT_EQ(collect(save.path()).error(), kSaveTooDeep);
}

TEST(WorldFiles, CancelledWalkStops) {
  fakes::TempDir save;
  fakes::write_file(save / "level.dat", "x");
  auto cancel = runtime::make_cancel_flag();
  // Set before the walk begins, so the check made on entering the root folder already stops it.
  cancel->store(true);
  EXPECT_EQ(collect(save.path(), cancel).error(), kExportCancelled);
}

TEST(WorldFiles, HundredThousandFilesAndNoMore) {
  // On memory-backed storage: 100,001 empty files.
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  // The process id keeps simultaneous runs out of each other's trees.
  const fs::path save = base / ("quendari-files-" + std::to_string(::getpid()));
  fs::create_directories(save);
  // 100 folders of 1000 files give exactly 100,000, the largest count accepted.
  for (int d = 0; d < 100; ++d) {
    const fs::path dir = save / std::to_string(d);
    fs::create_directory(dir);
    for (int i = 0; i < 1000; ++i) {
      const int fd = ::open((dir / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  std::vector<WorldFile> files;
  EXPECT_TRUE(collect_world_files(save, save, files, nullptr));
  EXPECT_EQ(files.size(), 100'000u);
  fakes::write_file(save / "one-more", "");
  // Needed because the listing appends and its limit counts what the vector already holds.
  files.clear();
  EXPECT_EQ(collect_world_files(save, save, files, nullptr).error(), kSaveTooManyFiles);
  fs::remove_all(save);
}

}  // namespace
}  // namespace quendari::worlds
