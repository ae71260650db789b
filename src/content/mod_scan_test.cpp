/*
 * Runs scan_local_mods on real files and checks which entries are listed, in what order, what
 * metadata they carry and when an earlier record replaces opening the jar. Each test gets its own
 * fixture, fills the mods folder with jars, special files or plain text, scans and compares the
 * rows. The rows come back in byte order of their names, which lets tests address them by
 * position.
 */
#include "content/mod_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "content/content_test_support.hpp"
#include "content/file_stamp.hpp"
#include "content/instance_caches.hpp"

namespace quendari::content {
namespace {

using testing::ContentInstance;
using testing::write_file;
using Texts = std::vector<std::string>;

Texts files_of(const std::vector<LocalMod>& mods) {
  Texts files;
  for (const auto& m : mods) files.push_back(m.file);
  return files;
}

// The pointer refers into mods, so the vector must outlive it; null means that no row has this
// name.
const LocalMod* find(const std::vector<LocalMod>& mods, const std::string& file) {
  for (const auto& m : mods) {
    if (m.file == file) return &m;
  }
  return nullptr;
}

class ModScan : public ::testing::Test {
 protected:
  ContentInstance inst;

  Result<std::vector<LocalMod>> scan() { return scan_local_mods(*inst.state, "inst"); }
};

TEST_F(ModScan, OnlyTheFirst1024ListedEntriesCount) {
  std::filesystem::create_directories(inst.mods());
  for (int i = 0; i < 1500; ++i) {
    // Every third file is a .txt, which gives 500 of them and 1,000 jars. Both kinds have to use
    // up the limit.
    const std::string name = fmt::format("m{:04}{}", i, i % 3 == 0 ? ".txt" : ".jar");
    write_file(inst.mods() / name, "");
  }
  // The listing order is the file system's; take the first 1,024 as it gives them.
  Texts expected;
  // Nothing changes the folder between this listing and the scan, so both are expected to meet the
  // entries in the same order.
  DIR* dir = ::opendir(inst.mods().c_str());
  ASSERT_NE(dir, nullptr);
  std::size_t seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Counting comes before the suffix test, so a .txt file takes a place; the two dot entries do
    // not.
    if (++seen > 1024) break;
    if (name.ends_with(".jar")) expected.push_back(name);
  }
  ::closedir(dir);
  // The scan sorts its rows, so the expectation is sorted the same way.
  std::sort(expected.begin(), expected.end());

  auto mods = scan();
  ASSERT_TRUE(mods.has_value()) << mods.error();
  EXPECT_EQ(files_of(*mods), expected);
  // With 1,000 jars in the folder, a shorter list shows that some of them fell past the limit.
  EXPECT_LT(mods->size(), 1000u);
}

TEST_F(ModScan, WhichEntriesAreListed) {
  // A disabled jar is still opened for its metadata; only its enabled flag differs.
  inst.jar("Foo.jar.disabled", {{"fabric.mod.json", R"({"id":"foo"})"}});
  // These two fail on the name alone: one has a further suffix, the other differs in letter case.
  write_file(inst.mods() / "foo.jar.bak", "");
  write_file(inst.mods() / "foo.JAR", "");
  // The folder and the link have fitting names and are left out because of their kind.
  std::filesystem::create_directories(inst.mods() / "x.jar");
  // The link leads to a readable jar, so following it would add a row with the identifier t.
  inst.jar("target.zip", {{"fabric.mod.json", R"({"id":"t"})"}});
  std::filesystem::create_symlink(inst.mods() / "target.zip", inst.mods() / "link.jar");
  // A FIFO named like a jar is listed without being opened (opening would block).
  ASSERT_EQ(::mkfifo((inst.mods() / "pipe.jar").c_str(), 0644), 0);
  // Sparse files: exactly 512 MiB is listed, one byte more is not.
  for (auto [name, size] : {std::pair{"exact.jar", kModMaxJarBytes}, std::pair{"over.jar", kModMaxJarBytes + 1}}) {
    int fd = ::open((inst.mods() / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }

  auto mods = scan();
  ASSERT_TRUE(mods.has_value()) << mods.error();
  // Byte order puts the capital F of Foo before the lower-case names.
  EXPECT_EQ(files_of(*mods), (Texts{"Foo.jar.disabled", "exact.jar", "pipe.jar"}));
  EXPECT_FALSE((*mods)[0].enabled);
  EXPECT_EQ((*mods)[0].ids, Texts{"foo"});
  EXPECT_TRUE((*mods)[1].enabled);
  // The sparse file holds only zero bytes and is not a ZIP archive, so it is listed without
  // identifiers.
  EXPECT_TRUE((*mods)[1].ids.empty());
  // A stamp starts with the size in bytes; nine digits and the colon make up the ten characters.
  EXPECT_EQ((*mods)[1].stamp.substr(0, 10), "536870912:");
}

TEST_F(ModScan, MetadataOrderAndBrokenJars) {
  // The entries are given in another order than the scan reads them, so the expected identifiers
  // prove that the reading order decides: fabric.mod.json, mods.toml, then neoforge.mods.toml.
  inst.jar("both.jar", {{"META-INF/mods.toml", "modId=\"forgeside\"\n[[dependencies.forgeside]]\nmodId=\"forge\"\n"},
                        {"fabric.mod.json", R"({"id":"fabricside","name":"Both","version":"3.0"})"},
                        {"META-INF/neoforge.mods.toml", "modId=\"neo\"\ndisplayName=\"Neo\"\n"}});
  inst.jar("legacy.jar", {{"mcmod.info", R"([{"modid":"a","version":"1"},{"modid":"b","version":"2"}])"}});
  inst.jar("quilt.jar", {{"quilt.mod.json", R"({"quilt_loader":{"id":"q","metadata":{"name":"Q"}}})"}});
  // The padding alone is as long as the entry limit of 131,072 bytes, so the JSON around it pushes
  // the entry over.
  inst.jar("big.jar", {{"fabric.mod.json", R"({"id":"big","pad":")" + std::string(131072, 'x') + "\"}"}});
  // The lone byte E9 is é in Latin-1 but not valid UTF-8, so the whole entry is dropped.
  inst.jar("latin1.jar", {{"fabric.mod.json", "{\"id\":\"caf\xe9\"}"}});
  // The text begins with the ZIP signature, but no archive follows it.
  write_file(inst.mods() / "corrupt.jar", "PK\x03\x04 not really a zip");

  auto mods = scan();
  ASSERT_TRUE(mods.has_value()) << mods.error();
  EXPECT_EQ(files_of(*mods), (Texts{"big.jar", "both.jar", "corrupt.jar", "latin1.jar", "legacy.jar", "quilt.jar"}));
  const LocalMod* both = find(*mods, "both.jar");
  // The identifier forge comes from a dependency table, whose header the TOML reader does not look
  // at.
  EXPECT_EQ(both->ids, (Texts{"fabricside", "forgeside", "forge", "neo"}));
  EXPECT_EQ(both->names, (Texts{"Both", "Neo"}));
  EXPECT_EQ(both->version, "3.0");
  EXPECT_EQ(find(*mods, "legacy.jar")->ids, (Texts{"a", "b"}));
  // Each legacy element with a version replaces the previous one, so the last remains.
  EXPECT_EQ(find(*mods, "legacy.jar")->version, "2");
  EXPECT_EQ(find(*mods, "quilt.jar")->names, Texts{"Q"});
  // Metadata that cannot be used leaves the fields empty but does not remove the file from the
  // list.
  for (const char* empty : {"big.jar", "corrupt.jar", "latin1.jar"}) {
    const LocalMod* m = find(*mods, empty);
    EXPECT_TRUE(m->ids.empty() && m->names.empty() && m->version.empty()) << empty;
    EXPECT_FALSE(m->project_id.has_value());
  }
}

TEST_F(ModScan, FolderCases) {
  // The mods folder does not exist at this point, which counts as having no mods.
  auto none = scan();
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->empty());

  write_file(inst.mods(), "not a folder");
  EXPECT_EQ(scan(), fail("Not a directory (os error 20)"));
  // The plain file has to go before a folder of the same name can take its place.
  std::filesystem::remove(inst.mods());

  // The confinement's own message ends the scan for a name it refuses.
  write_file(inst.mods() / "a:b.jar", "");
  EXPECT_EQ(scan(), fail("只允许工作目录内的相对路径。"));

  EXPECT_EQ(scan_local_mods(*inst.state, "other"), fail("找不到这个实例，请刷新列表。"));
}

TEST_F(ModScan, CachedRecordsAreReusedWhileTheStampHolds) {
  inst.jar("a.jar", {{"fabric.mod.json", R"({"id":"fresh"})"}});
  struct stat own {};
  // lstat looks at the entry itself, as the scan does, so both derive the stamp from the same
  // data.
  ASSERT_EQ(::lstat((inst.mods() / "a.jar").c_str(), &own), 0);

  LocalMod cached;
  cached.file = "a.jar";
  cached.ids = {"cached"};
  cached.names = {"Cached"};
  cached.version = "9";
  // The jar cannot supply these fields, so finding them after the scan proves that the row was
  // copied from the cache.
  cached.project_id = "P";
  cached.version_id = "V";
  cached.sha1 = std::string(40, 'a');
  cached.stamp = file_stamp(own);
  cached.update = Update{"V2", "P", "new"};
  cached.icon_url = "https://cdn.modrinth.com/i.png";
  LocalMod stale = cached;
  stale.ids = {"older"};
  std::string text;
  // Both rows have the same name and stamp; the later one, cached, has to win.
  write_local_mod_list_json({stale, cached}, text);
  write_file(inventory_cache_path(inst.state->data_dir, "inst"), text);

  auto hit = scan();
  ASSERT_TRUE(hit.has_value()) << hit.error();
  ASSERT_EQ(hit->size(), 1u);
  EXPECT_EQ(hit->front(), cached);

  // Only the modification time is set, to five seconds later, while content and size stay the
  // same. That is enough to change the stamp and make the cached row unusable.
  const timespec times[2] = {{0, UTIME_OMIT}, {own.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (inst.mods() / "a.jar").c_str(), times, 0), 0);
  auto fresh = scan();
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_EQ(fresh->front().ids, Texts{"fresh"});
  // A row built from the jar starts without a hash or update, even though an older row had them.
  EXPECT_EQ(fresh->front().sha1, "");
  EXPECT_FALSE(fresh->front().update.has_value());
  EXPECT_NE(fresh->front().stamp, cached.stamp);
}

// The update check hands in its previous rows: an unchanged jar is taken
// from them and not opened; the inventory cache still comes first.
TEST_F(ModScan, KnownRowsStandInForUnchangedJars) {
  inst.jar("a.jar", {{"fabric.mod.json", R"({"id":"fresh"})"}});
  inst.jar("b.jar", {{"fabric.mod.json", R"({"id":"b-fresh"})"}});
  struct stat a_stat {}, b_stat {};
  ASSERT_EQ(::lstat((inst.mods() / "a.jar").c_str(), &a_stat), 0);
  ASSERT_EQ(::lstat((inst.mods() / "b.jar").c_str(), &b_stat), 0);

  LocalMod known_a;
  known_a.file = "a.jar";
  known_a.ids = {"known"};
  known_a.sha1 = std::string(40, 'b');
  known_a.stamp = file_stamp(a_stat);
  LocalMod moved_b;  // b.jar has changed since this row was written
  moved_b.file = "b.jar";
  moved_b.ids = {"b-old"};
  moved_b.stamp = "0:0";
  // This row shares the name and stamp of known_a and differs only in its identifier, which
  // reveals the source of the result.
  LocalMod inventory_a = known_a;
  inventory_a.ids = {"inventory"};

  // No inventory cache has been written yet, so known_a alone can stand in for a.jar.
  auto scanned = scan_local_mods(*inst.state, "inst", {known_a, moved_b});
  ASSERT_TRUE(scanned.has_value()) << scanned.error();
  ASSERT_EQ(scanned->size(), 2u);
  EXPECT_EQ(scanned->at(0), known_a);
  // The row for b.jar fits by name but not by stamp, so the jar is read again.
  EXPECT_EQ(scanned->at(1).ids, Texts{"b-fresh"});

  std::string text;
  write_local_mod_list_json({inventory_a}, text);
  write_file(inventory_cache_path(inst.state->data_dir, "inst"), text);
  // Both sources now hold a matching row for a.jar.
  auto preferred = scan_local_mods(*inst.state, "inst", {known_a});
  ASSERT_TRUE(preferred.has_value()) << preferred.error();
  EXPECT_EQ(preferred->at(0).ids, Texts{"inventory"});
}

}  // namespace
}  // namespace quendari::content
