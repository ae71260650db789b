/*
 * Tests packing against real files in a temporary directory: the archive's bytes, its password,
 * cancelling, files that change midway, and runs with several workers. The base fixture supplies a
 * world folder, a cache, a device key and a cancel flag, and each test packs through
 * build_object_payload or pack_backup_files. Results are checked from outside by reading header
 * fields at fixed offsets, unpacking with the derived password, running 7zz and listing the cache
 * directory. The 7zz program must be installed for the password test to pass.
 */
#include "backup/object_payload.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "backup/backup_test_support.hpp"
#include "backup/pack_backup_files.hpp"
#include "formats/zip_archive.hpp"
#include "tests/fakes/child_process.hpp"

namespace quendari::backup {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::TempDir;
using fakes::write_file;

// A fixed seed gives the same bytes on each run, zero bytes included, so the content hash is
// repeatable.
std::string random_text(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Reads n bytes at an offset as a little-endian number, for n up to 4. Starting at the last byte,
// 50 4b 03 04 becomes 0x04034b50.
std::uint32_t le(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // A missing directory counts as empty. Dot files are listed as well, so a forgotten partial
  // shows up in the result.
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The entry's bytes with a password, or the failure text.
Result<std::string> unpack(const fs::path& archive_path, const std::string& password) {
  auto archive = formats::open_zip_archive(archive_path);
  if (!archive) return fail(archive.error());
  // Entry 0 is the only one in these archives. Opening and reading can both fail, and either error
  // is handed back, so tests with a wrong password need not know which step refuses it.
  auto reader = archive->open_entry_with_password(0, password);
  if (!reader) return fail(reader.error());
  std::string out;
  char buffer[65536];
  for (;;) {
    auto got = reader->read(buffer, sizeof buffer);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    out.append(buffer, *got);
  }
  return out;
}

// The member order matters: cache is built from dir, so dir has to be declared first. The cancel
// flag is shared by the packs of one test and stays set once a test sets it.
struct PackFixture : ::testing::Test {
  TempDir dir;
  DeviceKey key = test_device_key();
  fs::path cache = dir / "cache";
  runtime::CancelFlag cancel = runtime::make_cancel_flag();

  void SetUp() override { fs::create_directories(cache); }
  BackupFileEntry file(const std::string& relative, std::string_view content) {
    write_file(dir / "world" / relative, content);
    return {relative, dir / "world" / relative};
  }
  Result<FileRecord> pack(const BackupFileEntry& entry, const PackHooks& hooks = {}) {
    return build_object_payload(entry, cache, key, cancel, hooks);
  }
};

// Packs under two time zones and expects the same fixed date and time in both headers, so a clock
// or zone value leaking into the archive would fail. The loop index is appended to the content;
// without it the second round would find the first archive in the cache and check nothing new.
TEST_F(PackFixture, ObjectHasTheAgreedLayout) {
  const std::string content = "level data " + random_text(100'000, 1);
  const char* zones[] = {"UTC", "Asia/Shanghai"};
  const char* old_tz = getenv("TZ");
  for (int i = 0; i < 2; ++i) {
    setenv("TZ", zones[i], 1);
    tzset();
    auto record = pack(file("f" + std::to_string(i) + ".dat", content + std::to_string(i)));
    ASSERT_TRUE(record.has_value()) << record.error();
    const auto archive = cache_archive_path(cache, record->sha256);
    const std::string bytes = read_file(archive);
    EXPECT_EQ(record->object, sha256_hex(bytes));
    EXPECT_EQ(record->encrypted_size, bytes.size());
    // The appended index is a single digit, hence one byte more.
    EXPECT_EQ(record->size, content.size() + 1);
    EXPECT_EQ(record->sha256, sha256_hex(content + std::to_string(i)));

    // Offsets in the ZIP local file header: signature at 0, method at 8, time at 10, date at 12,
    // name length at 26, extra length at 28, and the name itself from 30.
    ASSERT_EQ(le(bytes, 0, 4), 0x04034b50u);
    EXPECT_EQ(le(bytes, 8, 2), 99u) << "WinZip AES method";
    EXPECT_EQ(le(bytes, 10, 2), 0u) << "00:00:00";
    // A DOS date packs the years since 1980 above bit 8, the month from bit 5 and the day below
    // it: 0, 1 and 1 give 32 + 1 = 0x21.
    EXPECT_EQ(le(bytes, 12, 2), 0x21u) << "1980-01-01";
    const std::size_t name_length = le(bytes, 26, 2), extra_length = le(bytes, 28, 2);
    EXPECT_EQ(bytes.substr(30, name_length), "payload");
    bool aes = false;
    // Each extra field is a 2-byte id, a 2-byte size and then its data. The AES field with 7 data
    // bytes moves the position on by 11.
    for (std::size_t at = 30 + name_length; at + 4 <= 30 + name_length + extra_length;) {
      const std::uint32_t id = le(bytes, at, 2), size = le(bytes, at + 2, 2);
      EXPECT_NE(id, 0x0001u) << "no ZIP64 field";
      if (id == 0x9901) {
        aes = true;
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(le(bytes, at + 4, 2), 2u) << "AE-2";
        EXPECT_EQ(bytes.substr(at + 6, 2), "AE");
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 8]), 3) << "AES-256";
        EXPECT_EQ(le(bytes, at + 9, 2), 8u) << "Deflate inside";
      }
      at += 4 + size;
    }
    EXPECT_TRUE(aes);
    // The end record is 22 bytes long when it has no comment, so it must start exactly here.
    const std::size_t end = bytes.size() - 22;
    ASSERT_EQ(le(bytes, end, 4), 0x06054b50u) << "end record last, no comment";
    EXPECT_EQ(le(bytes, end + 10, 2), 1u) << "one entry";
    EXPECT_EQ(le(bytes, end + 20, 2), 0u);
    // A ZIP64 locator is 20 bytes long and would sit directly before the end record.
    EXPECT_NE(le(bytes, end - 20, 4), 0x07064b50u) << "no ZIP64 locator";
  }
  if (old_tz) setenv("TZ", old_tz, 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(PackFixture, DerivedPasswordOpensItAndAnotherFilesDoesNot) {
  // Mixes bytes that hardly compress with a long run that compresses well, and is far larger than
  // one read buffer.
  const std::string content = random_text(200'000, 2) + std::string(100'000, 'a');
  auto record = pack(file("region/r.0.0.mca", content));
  ASSERT_TRUE(record.has_value()) << record.error();
  const auto archive = cache_archive_path(cache, record->sha256);
  const auto password = derive_object_password(key, record->sha256).value();
  EXPECT_EQ(password.size(), 64u);
  EXPECT_EQ(unpack(archive, password).value(), content);

  // The first wrong password has the right device but another content hash, the second the right
  // hash but another device. Both must fail, which shows that each input matters to the password.
  const auto other = derive_object_password(key, sha256_hex("another file")).value();
  EXPECT_FALSE(unpack(archive, other).has_value());
  const auto other_device = derive_object_password(test_device_key("elsewhere"), record->sha256).value();
  EXPECT_FALSE(unpack(archive, other_device).has_value());

  // An independent reader agrees.
  const auto env = fakes::current_environment();
  auto tested = fakes::run_child({"7zz", "t", "-p" + password, archive.string()}, env);
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  // The -so switch sends the entry to standard output, so the captured text can be compared with
  // the content.
  auto extracted = fakes::run_child({"7zz", "x", "-so", "-p" + password, archive.string(), "payload"}, env);
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  // Compared as a bool, so a mismatch does not print 300,000 bytes of mostly binary data.
  EXPECT_TRUE(extracted.out == content);
  EXPECT_NE(fakes::run_child({"7zz", "t", "-p" + other, archive.string()}, env).exit_code, 0);
}

// The hash loop ends at its first read here, yet the file still gets an archive and a record of
// its own.
TEST_F(PackFixture, EmptyFile) {
  auto record = pack(file("empty.json", ""));
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->size, 0u);
  EXPECT_EQ(unpack(cache_archive_path(cache, record->sha256), derive_object_password(key, record->sha256).value())
                .value(),
            "");
}

TEST_F(PackFixture, SpecialFilesAreRefusedWithTheSystemText) {
  ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
  // The entry is built by hand because the file helper would write a regular file.
  auto record = pack({"pipe.dat", dir / "pipe.dat"});
  ASSERT_FALSE(record.has_value());
  EXPECT_NE(record.error().find("(os error"), std::string::npos) << record.error();
}

TEST_F(PackFixture, AppendingWhileCompressingLeavesNothing) {
  auto entry = file("region/r.1.0.mca", random_text(1'000'000, 3));
  int blocks = 0;
  PackHooks hooks;
  hooks.on_compress_block = [&](const fs::path& path) {
    // True on the third call, when the hash and size of the original file have already been taken.
    // The packing must then fail and remove its partial.
    if (blocks++ == 2) std::ofstream(path, std::ios::app) << "more";
  };
  auto record = pack(entry, hooks);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error(), kChangedWhilePacking);
  EXPECT_TRUE(names_in(cache).empty());
}

TEST_F(PackFixture, LaterTimeChangeKeepsTheArchive) {
  auto entry = file("level.dat", "content");
  PackHooks hooks;
  hooks.after_pack = [](const fs::path& path) {
    // Leaves the access time alone and sets the modification time to 12,345 seconds after the
    // epoch. Size and content stay the same, so just the closing stamp differs: the record is
    // refused, while the archive still fits its hash and remains.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  auto record = pack(entry, hooks);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error(), kChangedDuringBackup);
  EXPECT_EQ(names_in(cache), std::vector<std::string>{sha256_hex("content") + ".zip"});
}

TEST_F(PackFixture, CancelStopsWithinABlock) {
  auto entry = file("region/r.2.0.mca", random_text(4'000'000, 4));
  int blocks = 0;
  PackHooks hooks;
  hooks.on_compress_block = [&](const fs::path&) {
    ++blocks;
    // Set inside the first block's hook, after that block's own check, so the second block is the
    // one that stops. The hook therefore counts exactly one call.
    cancel->store(true);
  };
  auto record = pack(entry, hooks);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error(), kPackCancelled);
  EXPECT_EQ(blocks, 1);
  EXPECT_TRUE(names_in(cache).empty());

  // Cancelled before packing starts: the first read answers the backup's text.
  auto again = pack(entry);
  // The flag is still set, so hashing the world file stops before its first read and compression
  // is not reached, hence the other text.
  EXPECT_EQ(again.error(), kBackupCancelled);
}

// Forty files, of which numbers 0, 5, 10 and so on up to 35 are eight copies of one content; the
// rest are random texts from 4,000 to 118,000 bytes.
struct PackWorld : PackFixture {
  std::vector<BackupFileEntry> files;
  void SetUp() override {
    // This override hides the base version, which creates the cache directory, so it has to be
    // called here.
    PackFixture::SetUp();
    for (int i = 0; i < 40; ++i) {
      // Every fifth file repeats the content of file 0.
      const std::string content = i % 5 == 0 ? "same content" : random_text(1000 + 3000 * i, 10 + i);
      files.push_back(file("data/f" + std::to_string(100 + i) + ".dat", content));
    }
  }
};

// Path, size and content hash must agree between the serial and the parallel run. Object hashes
// are not compared across the two caches, just with the archive on disk in the same cache.
TEST_F(PackWorld, EightWorkersGiveTheRecordsOfOne) {
  std::vector<std::size_t> started;
  PackOptions one;
  one.workers = 1;
  one.on_file_start = [&](std::size_t i) { started.push_back(i); };
  auto serial = pack_backup_files(files, cache, key, cancel, one);
  ASSERT_TRUE(serial.has_value()) << serial.error();
  std::vector<std::size_t> in_order(files.size());
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(started, in_order);

  // A fresh cache makes the eight workers really pack; the first one would already hold all the
  // archives.
  const auto other_cache = dir / "cache8";
  fs::create_directories(other_cache);
  started.clear();
  PackOptions eight;
  eight.workers = 8;
  eight.on_file_start = one.on_file_start;
  auto parallel = pack_backup_files(files, other_cache, key, cancel, eight);
  ASSERT_TRUE(parallel.has_value()) << parallel.error();
  // Starts must be reported in index order even with eight workers, although files may finish in
  // any order.
  EXPECT_EQ(started, in_order);

  ASSERT_EQ(parallel->size(), serial->size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ((*parallel)[i].path, files[i].relative);
    EXPECT_EQ((*parallel)[i].path, (*serial)[i].path);
    EXPECT_EQ((*parallel)[i].size, (*serial)[i].size);
    EXPECT_EQ((*parallel)[i].sha256, (*serial)[i].sha256);
    // Identical content shares one archive.
    if (i % 5 == 0) {
      EXPECT_EQ((*parallel)[i].object, (*parallel)[0].object);
    }
    EXPECT_EQ((*parallel)[i].object, sha256_hex(read_file(cache_archive_path(other_cache, (*parallel)[i].sha256))));
  }
  // 40 files less the 7 extra copies leave 33 names. A leftover partial would raise the count.
  EXPECT_EQ(names_in(other_cache).size(), files.size() - 7);  // 8 copies, one archive
}

TEST_F(PackWorld, SecondRunPacksNothing) {
  auto first = pack_backup_files(files, cache, key, cancel);
  ASSERT_TRUE(first.has_value()) << first.error();
  struct stat before {};
  const auto archive = cache_archive_path(cache, (*first)[3].sha256);
  ASSERT_EQ(::stat(archive.c_str(), &before), 0);
  auto second = pack_backup_files(files, cache, key, cancel);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, *first);
  struct stat after {};
  ASSERT_EQ(::stat(archive.c_str(), &after), 0);
  // Packing again would rename a new file over the old one and so change the inode; equal times
  // also rule out a rewrite in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(PackWorld, FirstFailureStopsTheRestAndKeepsFinishedArchives) {
  // File 20 turns into a FIFO: opening it is refused, never blocks.
  fs::remove(files[20].absolute);
  ASSERT_EQ(::mkfifo(files[20].absolute.c_str(), 0600), 0);
  PackOptions options;
  options.workers = 8;
  // Eight workers are busy when file 20 is refused, so this also covers packs that are still under
  // way at that moment.
  auto packed = pack_backup_files(files, cache, key, cancel, options);
  ASSERT_FALSE(packed.has_value());
  EXPECT_NE(packed.error().find("(os error"), std::string::npos) << packed.error();
  for (const auto& name : names_in(cache)) {
    // 64 hex digits and ".zip" make 68 characters; a partial ends in ".partial" and would fail the
    // test.
    EXPECT_TRUE(name.ends_with(".zip") && name.size() == 68) << "no partial left: " << name;
  }
  EXPECT_FALSE(names_in(cache).empty()) << "finished archives stay for the next backup";
}

}  // namespace
}  // namespace quendari::backup
