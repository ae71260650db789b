/*
 * Runs open_zip_archive on archives assembled in memory and written to a temporary folder. Many
 * cases bend one field of an end record and name the exact message expected. Others open readable
 * archives and compare entry counts, names, modes and data, including an entry whose stored
 * checksum is wrong.
 */
#include "formats/zip_archive.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_builder.hpp"

namespace quendari::formats {
namespace {

using fakes::build_zip;
using fakes::ZipEndSpec;
using fakes::ZipEntrySpec;

class ZipOpen : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  // The counter gives each archive in a test its own file name, so a later write does not replace
  // an earlier one.
  std::filesystem::path write(const std::string& bytes) {
    auto path = dir / ("a" + std::to_string(counter_++) + ".zip");
    fakes::write_file(path, bytes);
    return path;
  }
  std::string open_error(const std::string& bytes) {
    auto archive = open_zip_archive(write(bytes));
    return archive ? "<opened>" : archive.error();
  }

 private:
  int counter_ = 0;
};

TEST_F(ZipOpen, EndRecordTable) {
  const std::string two = build_zip({{"a", "1"}, {"b", "2"}});
  // The end record's fields after its signature, for a record planted in a comment.
  const std::string planted_split = fakes::end_record(1, 0, 0, 0, 0);
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  // The cut record starts at offset 100 of 121 bytes and would need 122. 0xFFFF and 0xFFFFFFFF
  // send the check to the ZIP64 records, and a lone end record begins at offset 0, where no
  // 20-byte locator fits before it. The limit rows lie just above the caps: 33,554,433 is 32 MiB
  // plus one.
  std::vector<Case> cases = {
      {"21 bytes", std::string(21, '\0'), kZipBadSize},
      {"22 bytes of an empty archive", build_zip({}), "<opened>"},
      {"no signature", std::string(5000, 'x'), kZipNoEndRecord},
      {"signature only in the last 21 bytes", std::string(100, 'x') + fakes::end_record(0, 0, 0, 0, 0).substr(0, 21),
       kZipNoEndRecord},
      // The planted record is the one nearest the end: it decides.
      {"comment holding a split record", build_zip({{"a", "1"}}, {.comment = planted_split}), kZipSplit},
      {"disk 1", build_zip({{"a", "1"}}, {.disk = 1}), kZipSplit},
      {"central directory on disk 1", build_zip({{"a", "1"}}, {.cd_disk = 1}), kZipSplit},
      {"ZIP64 count without locator", build_zip({{"a", "1"}}, {.total_entries = 0xFFFF}), kZip64Missing},
      {"ZIP64 size without locator", build_zip({{"a", "1"}}, {.cd_size = 0xFFFFFFFF}), kZip64Missing},
      {"ZIP64 locator past the end", build_zip({{"a", "1"}}, {.zip64 = true, .locator_offset = 1'000'000}),
       kZip64OutOfRange},
      {"ZIP64 record with a bad signature", build_zip({{"a", "1"}}, {.zip64 = true, .zip64_signature = 0x12345678}),
       kZip64Invalid},
      {"ZIP64 end record too early for a locator", fakes::end_record(0, 0xFFFF, 0, 0, 0), kZip64Invalid},
      {"ZIP64 record claiming 100,001 entries", build_zip({{"a", "1"}}, {.zip64 = true, .zip64_entries = 100'001}),
       kZipTooManyEntries},
      {"ZIP64 directory over 32 MiB", build_zip({{"a", "1"}}, {.zip64 = true, .zip64_cd_size = 33'554'433}),
       kZipTooManyEntries},
      {"directory of 33,554,433 bytes", build_zip({{"a", "1"}}, {.cd_size = 33'554'433}), kZipTooManyEntries},
      {"valid ZIP64 archive", build_zip({{"a", "1"}, {"b", "2"}}, {.zip64 = true}), "<opened>"},
      {"plain archive", two, "<opened>"},
  };
  // A short file (below 56 bytes) whose locator points anywhere but 0.
  cases.push_back({"short file with a locator", std::string("\x50\x4b\x06\x07", 4) + std::string(4, '\0') +
                                                     std::string("\x01", 1) + std::string(11, '\0') +
                                                     fakes::end_record(0, 0xFFFF, 0, 0, 0),
                   kZip64OutOfRange});
  // The short file has 20 + 22 = 42 bytes, too few for a 56-byte ZIP64 record, so only offset 0
  // would pass the range check and its locator says 1. The label tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(open_error(c.bytes), c.expected) << c.what;
}

TEST_F(ZipOpen, CommentWithARecordAndEighteenMoreBytesIsJudgedByIt) {
  // The planted record claims one entry where the real directory has two:
  // the library keeps the real directory, which is refused as unchecked.
  const std::string planted = fakes::end_record(0, 1, 46, 1'000'000, 0);
  ASSERT_EQ(planted.size(), 22u);  // signature + 18 bytes
  // The planted record is within the limits, so the end-record check passes with one entry; the
  // refusal comes from comparing that with the library's two.
  EXPECT_EQ(open_error(build_zip({{"a", "1"}, {"b", "2"}}, {.comment = planted})), kZipLibraryRefused);
  // The same plant agreeing with the real count passes.
  const std::string agreeing = fakes::end_record(0, 2, 92, 1'000'000, 0);
  EXPECT_EQ(open_error(build_zip({{"a", "1"}, {"b", "2"}}, {.comment = agreeing})), "<opened>");
}

TEST_F(ZipOpen, HundredThousandEntriesPassAndOneMoreIsRefused) {
  std::vector<ZipEntrySpec> entries(100'000);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = "f" + std::to_string(i);
  // A 16-bit count ends at 65,535, so this many entries needs the ZIP64 form.
  auto archive = open_zip_archive(write(build_zip(entries, {.zip64 = true})));
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->entry_count(), 100'000u);
  entries.emplace_back().name = "one more";
  EXPECT_EQ(open_error(build_zip(entries, {.zip64 = true})), kZipTooManyEntries);
}

TEST_F(ZipOpen, FilesThatAreNotArchives) {
  EXPECT_EQ(open_zip_archive(dir / "missing.zip").error(), kZipUnreadableFile);
  // Nothing writes to the FIFO; the open returns at once and the file type check refuses it.
  ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0644), 0);
  EXPECT_EQ(open_zip_archive(dir / "fifo.zip").error(), kZipUnreadableFile);
  std::filesystem::create_directories(dir / "folder.zip");
  // A folder can be opened read-only, so it too is caught by the type check.
  EXPECT_FALSE(open_zip_archive(dir / "folder.zip"));
  // End records that pass, over a directory the library cannot read.
  EXPECT_EQ(open_error(std::string(100, 'z') + fakes::end_record(0, 1, 46, 0, 0)), kZipLibraryRefused);
}

TEST_F(ZipOpen, EntriesReportNamesModesAndCheckedData) {
  // After name and data come the host system, its attributes, the flags and a checksum. System 3
  // is Unix with the mode in the high 16 bits, 0 is DOS, 10 is NTFS and 1 is Amiga; flag 0x0800
  // marks a UTF-8 name.
  auto path = write(build_zip({
      {"level.dat", "hello"},
      {"region/", "", 3, 040755u << 16},
      {"世界.txt", "x", 3, 0100644u << 16, 0x0800},
      {"link", "target", 3, 0120777u << 16},
      {"zero", "z", 3, 0},
      {"dos-ro", "d", 0, 0x01},
      {"dos-dir/", "", 0, 0x10},
      {"ntfs", "n", 10, 0x20},
      {"amiga", "a", 1, 0x12345678},
      {"bad-crc", "hello", 3, 0100644u << 16, 0, 0x12345678u},
  }));
  auto archive = open_zip_archive(path);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entry_count(), 10u);
  // Dereferenced unchecked, so use it only with indices below the count asserted above.
  auto info = [&](std::uint64_t i) { return *archive->entry(i); };
  EXPECT_EQ(info(0).name, "level.dat");
  EXPECT_EQ(info(0).size, 5u);
  EXPECT_FALSE(info(0).is_directory);
  EXPECT_EQ(info(0).unix_mode, 0100644u);
  EXPECT_TRUE(info(1).is_directory);
  EXPECT_EQ(info(1).unix_mode, 040755u);
  EXPECT_EQ(info(2).name, "世界.txt");
  EXPECT_EQ(info(3).unix_mode, 0120777u);
  // Zero attributes count as nothing recorded, even for a Unix entry.
  EXPECT_EQ(info(4).unix_mode, std::nullopt);
  // 0100664 without the write bits 0222.
  EXPECT_EQ(info(5).unix_mode, 0100444u);
  EXPECT_EQ(info(6).unix_mode, 040775u);
  EXPECT_EQ(info(7).unix_mode, 0100664u);
  EXPECT_EQ(info(8).unix_mode, std::nullopt);

  auto read_all = [&](std::uint64_t i) -> Result<std::string> {
    auto reader = archive->open_entry(i);
    if (!reader) return fail(reader.error());
    std::string out;
    // Three bytes make "hello" take several reads, so the loop has to join the pieces and stop at
    // 0.
    char buffer[3];
    for (;;) {
      auto got = reader->read(buffer, sizeof buffer);
      if (!got) return fail(got.error());
      if (*got == 0) return out;
      out.append(buffer, *got);
    }
  };
  EXPECT_EQ(read_all(0), "hello");
  // The data itself is intact; only the stored checksum differs, which shows once the data ends.
  EXPECT_EQ(read_all(9).error(), kZipEntryDamaged);
}

}  // namespace
}  // namespace quendari::formats
