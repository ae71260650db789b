/*
 * Tests the update cache on real files in a temporary folder: what loads, what is refused with
 * which message, and what remains on disk afterwards. Files are mostly planted directly, so that
 * records and packages can disagree, and the functions under test are then judged by their answer
 * and by the files left behind. The exact messages matter, since they show which check stopped the
 * load.
 */
#include "update/update_cache.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "state/atomic_write_faults.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "update/update_test_support.hpp"

namespace quendari::update {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The empty braces are the end iterator. A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

using testing::cached_record;

class UpdateCacheTest : public ::testing::Test {
 protected:
  fs::path dir() const { return data / "software-updates"; }
  // Bypasses write_update_cache, so the record's size need not fit the package and no failure
  // record is touched.
  void cache(const CachedUpdate& r, std::string_view package) {
    write_file(update_manifest_path(data.path()), cached_update_text(r));
    write_file(update_package_path(data.path()), package);
  }
  // Folds the three outcomes into one text; the angle brackets keep "cached" and "none" apart from
  // the error messages.
  std::string load_error() {
    auto loaded = load_cached_update(data.path());
    return loaded ? (*loaded ? "<cached>" : "<none>") : loaded.error();
  }
  fakes::TempDir data;
};

TEST_F(UpdateCacheTest, WritesAndLoadsAPackage) {
  EXPECT_EQ(load_error(), "<none>");
  auto kept = write_update_cache(data.path(), cached_record(), "PKG!");
  ASSERT_TRUE(kept) << kept.error();
  // No failure was recorded before, so there is none to keep.
  EXPECT_FALSE(*kept);
  EXPECT_EQ(read_file(update_manifest_path(data.path())),
            R"({"schema":1,"version":"0.7.0","url":"https://dl.example/q.tar.gz","signature":"sig","platform":"linux","arch":"x86_64","size":4})");
  auto loaded = load_cached_update(data.path());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->size, 4u);
}

TEST_F(UpdateCacheTest, RefusesRecordsForAnotherSystemOrSize) {
  const std::string unsuitable = "本机更新缓存不适用于当前系统，请重新检查更新。";
  CachedUpdate arch = cached_record();
  arch.arch = "aarch64";
  CachedUpdate schema = cached_record();
  schema.schema = 2;
  CachedUpdate platform = cached_record();
  platform.platform = "windows";
  // Sizes 0 and kMaxPackageBytes + 1 lie just outside the accepted range. The package does not fit
  // them either, but the record is judged first, so its message is the one seen.
  for (const auto& r : {arch, schema, platform, cached_record("0.7.0", 0), cached_record("0.7.0", kMaxPackageBytes + 1)}) {
    cache(r, "PKG!");
    EXPECT_EQ(load_error(), unsuitable) << cached_update_text(r);
  }
  // Missing keys stop the load while the record is being read, before its values are judged, hence
  // the other message.
  write_file(update_manifest_path(data.path()), R"({"schema":1})");
  EXPECT_EQ(load_error(), "本机更新信息已损坏，请重新检查更新。");
}

TEST_F(UpdateCacheTest, ReadsRecordsUpTo128KiB) {
  std::string text = cached_update_text(cached_record());
  // Trailing spaces leave the JSON valid, so only the length changes: 131072 bytes load, and one
  // more is refused by size before any parsing.
  text.resize(kRecordReadLimit, ' ');
  write_file(update_manifest_path(data.path()), text);
  write_file(update_package_path(data.path()), "PKG!");
  EXPECT_EQ(load_error(), "<cached>");
  text.push_back(' ');
  write_file(update_manifest_path(data.path()), text);
  EXPECT_EQ(load_error(), "本机更新缓存格式或大小不正确，请重新检查更新。");
}

TEST_F(UpdateCacheTest, ChecksThePackageBesideTheRecord) {
  // The record says 4 bytes, the package has 3.
  cache(cached_record(), "PKG");
  EXPECT_EQ(load_error(), "更新包缓存不完整，请重新检查更新。");
  fs::remove(update_package_path(data.path()));
  EXPECT_EQ(load_error(), "更新包缓存缺失，请重新检查更新。");
  // A folder in the package's place is found by lstat, so it counts as incomplete, not as missing.
  fs::create_directory(update_package_path(data.path()));
  EXPECT_EQ(load_error(), "更新包缓存不完整，请重新检查更新。");
}

TEST_F(UpdateCacheTest, ClearsACacheOfTheRunningVersion) {
  // 0.6.22 is the running version: an equal version is not newer, so loading clears the cache and
  // reports nothing, not an error.
  cache(cached_record("0.6.22"), "PKG!");
  EXPECT_EQ(load_error(), "<none>");
  EXPECT_FALSE(fs::exists(update_manifest_path(data.path())));
  EXPECT_FALSE(fs::exists(update_package_path(data.path())));
}

TEST_F(UpdateCacheTest, ALinkedFolderIsUnusableForEveryOperation) {
  fakes::TempDir elsewhere;
  // The link leads to a real, writable folder, so only the lstat check can refuse it. The empty
  // target at the end shows that nothing was written through the link.
  fs::create_directory_symlink(elsewhere.path(), dir());
  const std::string unusable = "更新缓存目录不可用，请检查应用数据目录。";
  EXPECT_EQ(load_error(), unusable);
  EXPECT_EQ(load_update_failure(data.path()).error(), unusable);
  EXPECT_EQ(clear_update_cache(data.path()).error(), unusable);
  EXPECT_EQ(write_update_cache(data.path(), cached_record(), "PKG!").error(), unusable);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(UpdateCacheTest, AFifoInPlaceOfTheRecordAnswersAtOnce) {
  fs::create_directories(dir());
  // Opening a FIFO that has no writer would normally block, so a lost check shows as a hanging
  // test.
  ASSERT_EQ(::mkfifo(update_manifest_path(data.path()).c_str(), 0600), 0);
  EXPECT_EQ(load_error(), "本机更新缓存格式或大小不正确，请重新检查更新。");
  auto read = read_update_cache_file(update_manifest_path(data.path()), kRecordReadLimit);
  ASSERT_FALSE(read);
}

TEST_F(UpdateCacheTest, AFailedPackageWriteLeavesNoRecord) {
  // An older record is in place, so the test also proves that it is withdrawn before the new
  // package is written.
  cache(cached_record("0.6.30"), "PKG!");
  state::inject_atomic_write_fault(state::AtomicWriteStep::write, ENOSPC);
  auto written = write_update_cache(data.path(), cached_record(), "PKG!");
  // Switched off before the assertions: a failing ASSERT returns at once and would leave the fault
  // set for later writes.
  state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "更新包未能保存，请检查磁盘空间和目录权限。");
  EXPECT_FALSE(fs::exists(update_manifest_path(data.path())));
  EXPECT_EQ(load_error(), "<none>");
}

TEST_F(UpdateCacheTest, KeepsOnlyAnInstallFailureOfTheSameVersion) {
  ASSERT_TRUE(save_update_failure(data.path(), "0.6.23", true, "坏了", "install"));
  auto kept = keep_install_failure(data.path(), "0.6.23");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->error, "坏了");
  // Asking for another version deletes the record, which is why a new one is saved below.
  auto dropped = keep_install_failure(data.path(), "0.6.24");
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);
  EXPECT_FALSE(fs::exists(update_error_path(data.path())));

  // Same version, but the operation is not an install, so it is dropped too.
  ASSERT_TRUE(save_update_failure(data.path(), "0.6.23", true, "坏了", "prepare"));
  EXPECT_FALSE(*keep_install_failure(data.path(), "0.6.23"));
}

TEST_F(UpdateCacheTest, FailureRecordsAreCutAndReadStrictly) {
  std::string long_text;
  // This character takes three bytes in UTF-8, so a cut by bytes would give another size than the
  // 2048 * 3 expected below.
  for (int i = 0; i < 3000; ++i) long_text += "错";
  ASSERT_TRUE(save_update_failure(data.path(), std::nullopt, false, long_text, "check"));
  const std::string stored = read_file(update_error_path(data.path()));
  EXPECT_TRUE(stored.starts_with(R"({"version":null,"silent_update":false,"error":")")) << stored.substr(0, 80);
  auto loaded = load_update_failure(data.path());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->error.size(), 2048u * 3);

  // Without a version key the record still loads and has no version, just as with an explicit
  // null.
  write_file(update_error_path(data.path()), R"({"silent_update":true,"error":"e","failed_at":1,"operation":"check"})");
  loaded = load_update_failure(data.path());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_FALSE((*loaded)->version);
  // A repeated key makes the whole record unreadable, even though both values agree.
  write_file(update_error_path(data.path()),
             R"({"silent_update":true,"silent_update":true,"error":"e","failed_at":1,"operation":"check"})");
  EXPECT_EQ(load_update_failure(data.path()).error(), "更新错误记录已损坏，请重新检查更新。");
}

}  // namespace
}  // namespace quendari::update
