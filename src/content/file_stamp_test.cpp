/*
 * Pins the stamp text to exact strings for given sizes and times, then checks with a real file and
 * symlink that the overload for `struct stat` uses the size and time of the metadata it is handed.
 */
#include "content/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.hpp"

namespace quendari::content {
namespace {

TEST(FileStamp, ExactTextForKnownTimesAndNone) {
  // 2023-11-14 22:13:20.123456789 UTC.
  EXPECT_EQ(file_stamp(4096, timespec{1700000000, 123456789}),
            "4096:Some(SystemTime { intervals: 133444736001234567 })");
  // 99 ns is less than one 100-ns interval and is dropped: 11644473600 * 10'000'000 + 0.
  EXPECT_EQ(file_stamp(0, timespec{0, 99}), "0:Some(SystemTime { intervals: 116444736000000000 })");
  // The first instant of 1601.
  EXPECT_EQ(file_stamp(1, timespec{-11644473600, 0}), "1:Some(SystemTime { intervals: 0 })");
  EXPECT_EQ(file_stamp(12, std::nullopt), "12:None");
  // One second before 1601 the sum would be -1, so the time is left out.
  EXPECT_EQ(file_stamp(12, timespec{-11644473601, 0}), "12:None");
}

TEST(FileStamp, TakesTheEntryItselfNotTheLinkTarget) {
  fakes::TempDir dir;
  std::ofstream(dir / "a.jar") << "hello";
  // utimensat takes the access time first; the second entry is the modification time expected
  // below.
  const timespec times[2] = {{1700000000, 5}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.jar").c_str(), times, 0), 0);
  std::filesystem::create_symlink(dir / "a.jar", dir / "link.jar");

  struct stat own {};
  ASSERT_EQ(::lstat((dir / "a.jar").c_str(), &own), 0);
  EXPECT_EQ(file_stamp(own), "5:Some(SystemTime { intervals: 133444736001234567 })");
  ASSERT_EQ(::lstat((dir / "link.jar").c_str(), &own), 0);
  EXPECT_NE(file_stamp(own), "5:Some(SystemTime { intervals: 133444736001234567 })");
}

}  // namespace
}  // namespace quendari::content
