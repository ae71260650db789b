// The save copy for a dedicated server on real files: the tree and its bytes,
// the game's lock file left out at every level, links and special files
// refused, and a cancel seen before the next entry.
#include "multiplayer/world_copy.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

namespace fs = std::filesystem;
using quendari::fakes::read_file;
using quendari::fakes::write_file;

// A small save: level.dat, a region file larger than one copy block, a
// nested folder, and the game's lock file at the root and below.
void make_copy_save(const fs::path& save) {
  // The length is given because the text holds zero bytes; without it the string would end after
  // the first byte.
  write_file(save / "level.dat", std::string("\x0a\x00\x00", 3));
  // 300,000 bytes exceed the 65,536-byte buffer of the read and write loop: four full blocks and
  // 37,856 bytes more.
  std::string region(300'000, '\0');
  // The bytes run 3, 10, 17 and wrap at 256, so content shifted by one byte does not compare
  // equal.
  for (std::size_t i = 0; i < region.size(); ++i) region[i] = static_cast<char>(i * 7 + 3);
  write_file(save / "region" / "r.0.0.mca", region);
  write_file(save / "DIM-1" / "data" / "raids.dat", "raids");
  write_file(save / "session.lock", "lock");
  write_file(save / "DIM-1" / "session.lock", "lock");
  fs::create_directories(save / "empty");
}

TEST(WorldCopy, CopiesTheTreeWithoutTheGameLock) {
  quendari::fakes::TempDir dir;
  make_copy_save(dir / "save");
  // Neither "server" nor "world-copy" exists yet, so this also covers the creation of parents.
  auto copied = copy_world_for_server(dir / "save", dir / "server" / "world-copy", runtime::make_cancel_flag());
  ASSERT_TRUE(copied) << copied.error();
  const fs::path out = dir / "server" / "world-copy";
  for (const char* file : {"level.dat", "region/r.0.0.mca", "DIM-1/data/raids.dat"})
    EXPECT_EQ(read_file(out / file), read_file(dir / "save" / file)) << file;
  EXPECT_TRUE(fs::is_directory(out / "empty"));
  EXPECT_FALSE(fs::exists(out / "session.lock"));
  EXPECT_FALSE(fs::exists(out / "DIM-1" / "session.lock")) << "left out below the root too";

  // Copying again over an earlier copy replaces its files.
  write_file(dir / "save" / "level.dat", "newer");
  // The folders are there already, so this run needs EEXIST from mkdirat to be accepted; level.dat
  // grows from 3 to 5 bytes.
  ASSERT_TRUE(copy_world_for_server(dir / "save", out, runtime::make_cancel_flag()));
  EXPECT_EQ(read_file(out / "level.dat"), "newer");
}

TEST(WorldCopy, LinksAndSpecialFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& save)> plant;
  };
  const std::vector<Case> cases = {
      {"a link to a file", [](const fs::path& save) { fs::create_symlink("/etc/hostname", save / "region" / "x"); }},
      {"a link to a folder", [](const fs::path& save) { fs::create_directory_symlink("/etc", save / "etc"); }},
      {"a link named like the lock", [](const fs::path& save) {
         // The ordinary lock file holds the name and has to go first. The link is refused although
         // a file of that name is skipped, because the link check comes before the name check.
         fs::remove(save / "DIM-1" / "session.lock");
         fs::create_symlink("/etc/hostname", save / "DIM-1" / "session.lock");
       }},
      {"a FIFO", [](const fs::path& save) { ASSERT_EQ(::mkfifo((save / "region" / "pipe").c_str(), 0644), 0); }},
      {"a socket", [](const fs::path& save) {
         // bind() creates the socket's file, which stays after close(), so the copy finds it in
         // the listing.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (save / "sock").string();
         // sun_path is a short fixed array; a size strictly below it keeps the ending zero that
         // address{} put there.
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::copy(path.begin(), path.end(), address.sun_path);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  // Every case starts from a fresh save, so the refusal comes from the one planted entry.
  for (const auto& c : cases) {
    quendari::fakes::TempDir dir;
    make_copy_save(dir / "save");
    c.plant(dir / "save");
    auto copied = copy_world_for_server(dir / "save", dir / "copy", runtime::make_cancel_flag());
    ASSERT_FALSE(copied) << c.what;
    EXPECT_EQ(copied.error(), "存档包含符号链接，无法安全复制") << c.what;
  }
}

TEST(WorldCopy, ACancelIsSeenBeforeTheNextEntry) {
  quendari::fakes::TempDir dir;
  make_copy_save(dir / "save");
  auto cancel = runtime::make_cancel_flag();
  // Raised before the call, so the walk stops at its first real entry. The target folder is made
  // before that look at the flag, which is why is_empty() below has a folder to look into.
  cancel->store(true);
  auto copied = copy_world_for_server(dir / "save", dir / "copy", cancel);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "已取消存档复制");
  EXPECT_TRUE(fs::is_empty(dir / "copy")) << "nothing was copied after the flag";
}

TEST(WorldCopy, AMissingSourceAnswersTheSystemText) {
  quendari::fakes::TempDir dir;
  // The target is created, then opening the source fails with ENOENT, errno 2.
  auto copied = copy_world_for_server(dir / "nowhere", dir / "copy", runtime::make_cancel_flag());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quendari::multiplayer
