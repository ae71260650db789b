/*
 * Checks the listing of world files and the test for a real world on actual folders, links and
 * FIFOs in temporary directories. The limits on count, size and depth are each tried at the last
 * value allowed and then one step beyond, so a shifted comparison fails on one side or the other.
 * Refusals are matched by their message, which shows which check answered.
 */
#include "backup/world_collection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/backup_test_support.hpp"

namespace quendari::backup {
namespace {

namespace fs = std::filesystem;
using fakes::TempDir;
using fakes::write_file;

// Reduces a listing to its relative paths, order kept, so that one comparison covers both content
// and sorting.
std::vector<std::string> relatives(const BackupCollection& c) {
  std::vector<std::string> out;
  for (const auto& f : c.files) out.push_back(f.relative);
  return out;
}

TEST(WorldCollection, TakesWorldDataSortedAndCountsTheRest) {
  TempDir dir;
  write_file(dir / "region/r.0.0.mca", "r");
  write_file(dir / "level.dat_old", "o");
  write_file(dir / "level.dat", "l");
  write_file(dir / "session.lock", "s");
  write_file(dir / "screenshot.png", "p");
  auto c = collect_backup_files(dir.path());
  ASSERT_TRUE(c.has_value()) << c.error();
  // The shorter name sorts first when it is a prefix of the other, so level.dat precedes
  // level.dat_old.
  EXPECT_EQ(relatives(*c), (std::vector<std::string>{"level.dat", "level.dat_old", "region/r.0.0.mca"}));
  EXPECT_EQ(c->skipped, 2u);
  EXPECT_EQ(c->files[2].absolute, dir / "region/r.0.0.mca");
}

// Case is ignored for extensions but not for icon.png, which also counts only at the top of the
// world. A name without a dot has no extension, so "dat" is refused.
TEST(WorldCollection, WorldDataTest) {
  const std::pair<const char*, bool> cases[] = {
      {"LEVEL.DAT", true},         {"level.dat_old", true},    {"region/r.0.0.MCA", true}, {"a.mcr", true},
      {"data/x.json", true},       {"s/x.nbt", true},          {"f/x.mcfunction", true},   {"pack.mcmeta", true},
      {"icon.png", true},          {"ICON.PNG", false},        {"sub/icon.png", false},    {"session.lock", false},
      {"README", false},           {"x.png", false},           {"x.dat.bak", false},       {"dat", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_backup_world_file(path), expected) << path;
}

TEST(WorldCollection, LinksAndSpecialFilesAreSkippedWithoutBeingOpened) {
  TempDir dir;
  TempDir elsewhere;
  // If the walk followed the link to this folder, fifty more .dat files would appear in the list.
  for (int i = 0; i < 50; ++i) write_file(elsewhere / ("big/f" + std::to_string(i) + ".dat"), "x");
  write_file(dir / "level.dat", "l");
  fs::create_directory_symlink(elsewhere / "big", dir / "linked");
  fs::create_symlink(dir / "level.dat", dir / "alias.dat");
  // Like alias.dat, it has an accepted extension, so only its file type can keep it out. Opening
  // it to read would block, as nothing writes to it.
  ASSERT_EQ(::mkfifo((dir / "x.dat").c_str(), 0600), 0);
  auto c = collect_backup_files(dir.path());
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(relatives(*c), (std::vector<std::string>{"level.dat"}));
  // The linked folder counts once, not once per file inside, next to the linked file and the FIFO.
  EXPECT_EQ(c->skipped, 3u);
}

TEST(WorldCollection, FileCountLimit) {
  TempDir dir;
  // Spreads the files over 20 folders of 1000 each, so the limit is reached only if the count runs
  // on across folders.
  for (std::size_t i = 0; i < kBackupMaxFiles; ++i) write_file(dir / ("d" + std::to_string(i % 20)) / (std::to_string(i) + ".dat"), "");
  write_file(dir / "skipped.txt", "");  // skipped files do not count
  auto c = collect_backup_files(dir.path());
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->files.size(), kBackupMaxFiles);
  write_file(dir / "one-more.json", "");
  EXPECT_EQ(collect_backup_files(dir.path()).error(), kWorldTooManyFiles);
}

TEST(WorldCollection, FileSizeLimitNamesThePath) {
  TempDir dir;
  write_file(dir / "region/r.0.0.mca", "");
  fs::resize_file(dir / "region/r.0.0.mca", kBackupMaxFileSize);  // sparse
  ASSERT_TRUE(collect_backup_files(dir.path()).has_value());
  // Exactly 500 MiB was accepted above; one byte more is refused.
  fs::resize_file(dir / "region/r.0.0.mca", kBackupMaxFileSize + 1);
  EXPECT_EQ(collect_backup_files(dir.path()).error(), "单个存档文件超过 500 MiB：region/r.0.0.mca");
}

TEST(WorldCollection, DepthLimit) {
  TempDir dir;
  fs::path deep = dir.path();
  // The world is depth 0, so the twentieth nested folder is at depth 20, the last one allowed.
  for (int i = 0; i < 20; ++i) deep /= "d";
  write_file(deep / "x.dat", "x");
  auto c = collect_backup_files(dir.path());
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->files.size(), 1u);
  fs::create_directory(deep / "d");  // depth 21, even empty
  EXPECT_EQ(collect_backup_files(dir.path()).error(), kWorldTooDeep);
}

TEST(WorldCollection, FileNameThatIsNotUtf8) {
  TempDir dir;
  // The byte 0xff occurs in no valid UTF-8 text.
  write_file(dir / "bad\xff.dat", "x");
  EXPECT_EQ(collect_backup_files(dir.path()).error(), kWorldFileNameEncoding);
}

TEST(WorldCollection, ListsDifferByPosition) {
  std::vector<BackupFileEntry> files = {{"a.dat", "/w/a.dat"}, {"b.dat", "/w/b.dat"}};
  std::vector<FileRecord> records = {{"a.dat", 1, "", "", 1}, {"b.dat", 1, "", "", 1}};
  EXPECT_FALSE(file_lists_differ(files, records));
  // Same length, but another path at index 1.
  records[1].path = "c.dat";
  EXPECT_TRUE(file_lists_differ(files, records));
}

TEST(WorldCheck, AcceptsARealWorldAndRefusesTheRest) {
  BackupCommandFixture f;
  const auto saves = f.add_instance("inst", "生存");
  make_world(saves / "good");
  auto ok = check_backup_world(*f.state, "inst", "good");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // The expected path is resolved with canonical, because the answer has the links in the saves
  // path resolved too.
  EXPECT_EQ(*ok, fs::canonical(saves) / "good");

  // A proper compound, but not compressed.
  write_file(saves / "plain/level.dat", fakes::NbtBytes().root().end().str());
  // Proper gzip, but the first byte is 9, the tag of a list, where 10 is needed.
  write_file(saves / "list/level.dat", fakes::gzip_bytes(fakes::NbtBytes().u8(9).text("").u8(0).i32(0).str()));
  // A complete gzip stream without content gives no first byte, so it gets the same message as a
  // file that is not gzip.
  write_file(saves / "empty/level.dat", fakes::gzip_bytes(""));
  fs::create_directories(saves / "folder/level.dat");
  fs::create_directories(saves / "linked");
  // The target is a valid level.dat, so the refusal is due to the link alone.
  fs::create_symlink(saves / "good/level.dat", saves / "linked/level.dat");
  fs::create_directories(saves / "fifo");
  ASSERT_EQ(::mkfifo((saves / "fifo/level.dat").c_str(), 0600), 0);
  fs::create_directories(saves / "missing");

  const std::pair<std::string, std::string> cases[] = {
      {"plain", kLevelDatNotGzip},   {"empty", kLevelDatNotGzip},  {"list", kLevelDatNoCompound},
      {"folder", kLevelDatNotFile},  {"linked", kLevelDatNotFile}, {"fifo", kLevelDatNotFile},
      {"missing", kWorldNoLevelDat}, {"", kWorldNameInvalid},      {"a/b", kWorldNameInvalid},
      {"a\\b", kWorldNameInvalid},   {".", kWorldNameInvalid},     {"..", kWorldNameInvalid},
  };
  for (const auto& [name, message] : cases) {
    auto checked = check_backup_world(*f.state, "inst", name);
    // Stops here if a case is accepted, since there would be no error to read.
    ASSERT_FALSE(checked.has_value()) << name;
    EXPECT_EQ(checked.error(), message) << name;
  }
  EXPECT_EQ(check_backup_world(*f.state, "nope", "good").error(), state::kInstanceNotFound);
}

}  // namespace
}  // namespace quendari::backup
