/*
 * Builds small archives in a temporary directory and reads them back through ZipStreamReader,
 * covering lookup, the byte limit and ownership of the descriptor. Most of the data checks go
 * through collect, which gathers whatever reaches the sink.
 */
#include "formats/zip_stream_reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::formats {
namespace {

namespace fs = std::filesystem;

// Returns the bytes delivered even when streaming fails, so a test can check both the error and
// what got through before it.
std::string collect(const ZipStreamReader& archive, std::uint64_t index, std::uint64_t limit, ZipStreamReader::Overrun overrun,
                    Status* status = nullptr) {
  std::string out;
  Status s = archive.stream(index, limit, overrun, "too long", [&](std::string_view block) {
    out.append(block);
    return ok();
  });
  if (status) *status = s;
  return out;
}

TEST(ZipStreamReader, EntriesByIndexWithSizesAndUnixModes) {
  fakes::TempDir dir;
  const auto path = dir / "a.zip";
  fakes::write_zip(path, {{"dir/a.txt", "hello"}, {"b.bin", std::string(100000, 'b')}});
  {
    // The fixture is reopened with libzip to give entry 1 a symlink's mode. libzip writes changes
    // at zip_close, so that has to succeed before the reader opens the path.
    int error = 0;
    zip_t* z = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(z, nullptr);
    zip_file_set_external_attributes(z, 1, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    ASSERT_EQ(zip_close(z), 0);
  }
  auto archive = ZipStreamReader::open(path);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entry_count(), 2u);
  auto first = archive->entry(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "dir/a.txt");
  EXPECT_EQ(first->size, 5u);
  auto second = archive->entry(1);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->unix_mode);
  // 0120777 is 0xA1FF, whose type bits are 0xA000.
  EXPECT_EQ(*second->unix_mode & 0xF000u, 0xA000u);
  EXPECT_EQ(archive->locate("b.bin"), 1u);
  // Lookup is case-sensitive, and a name with an embedded NUL must not match its prefix.
  EXPECT_EQ(archive->locate("B.bin"), std::nullopt);
  EXPECT_EQ(archive->locate(std::string("b.bin\0x", 7)), std::nullopt);
  EXPECT_FALSE(archive->entry(5));
}

TEST(ZipStreamReader, StreamingRefusesOrTruncatesAtTheLimit) {
  fakes::TempDir dir;
  const auto path = dir / "a.zip";
  fakes::write_zip(path, {{"big", std::string(200000, 'x')}});
  auto archive = ZipStreamReader::open(path);
  ASSERT_TRUE(archive);
  Status status;
  // A limit equal to the data length is not an overrun, even under refuse; one byte less is.
  EXPECT_EQ(collect(*archive, 0, 200000, ZipStreamReader::Overrun::refuse, &status).size(), 200000u);
  EXPECT_TRUE(status);
  const std::string refused = collect(*archive, 0, 199999, ZipStreamReader::Overrun::refuse, &status);
  EXPECT_EQ(status.error(), "too long");
  // An upper bound rather than an exact size, because how much arrives before the refusal depends
  // on the block boundaries.
  EXPECT_LE(refused.size(), 199999u) << "nothing past the limit reaches the sink";
  EXPECT_EQ(collect(*archive, 0, 1000, ZipStreamReader::Overrun::truncate, &status), std::string(1000, 'x'));
  EXPECT_TRUE(status);
}

TEST(ZipStreamReader, OpensThroughADescriptorItDoesNotOwn) {
  fakes::TempDir dir;
  const auto path = dir / "a.zip";
  fakes::write_zip(path, {{"m", "manifest"}});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    auto archive = ZipStreamReader::open_descriptor(fd);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(collect(*archive, 0, 100, ZipStreamReader::Overrun::refuse), "manifest");
  }
  // The reader is gone by now, so a successful pread shows that its destruction left the
  // descriptor open. pread also does not depend on where the reader left the file position.
  char byte = 0;
  EXPECT_EQ(::pread(fd, &byte, 1, 0), 1) << "the caller's descriptor stays open";
  ::close(fd);

  std::ofstream(dir / "text.zip") << "not an archive";
  EXPECT_FALSE(ZipStreamReader::open(dir / "text.zip"));
  EXPECT_FALSE(ZipStreamReader::open(dir / "missing.zip"));
}

}  // namespace
}  // namespace quendari::formats
