/*
 * Exercises the reader on archives built in a temporary directory: lookup by name, the size limit
 * of a read, and what each way of opening refuses. Limits are mostly tried at the exact value and
 * one step past it, so a comparison that slips by one fails here. Each test gets a fresh fixture
 * and writes its own `game.jar` before opening it.
 */
#include "formats/jar_entry_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/fakes/temp_dir.hpp"
#include "formats/zip_archive.hpp"
#include "tests/fakes/zip_builder.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::formats {
namespace {

class JarEntryReaderTest : public ::testing::Test {
 protected:
  fakes::TempDir dir;
  // Depends on `dir` being declared first, since members are initialised in that order.
  std::filesystem::path jar = dir / "game.jar";
};

TEST_F(JarEntryReaderTest, FindsEntriesByExactNameAndReadsThem) {
  fakes::write_zip(jar, {{"version.json", R"({"id":"1.20.1"})"}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
  auto reader = JarEntryReader::open(jar);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->entry_size("version.json"), 15u);
  // The entry is 15 bytes long, so a limit equal to the size must still pass.
  EXPECT_EQ(reader->read_entry("version.json", 15).value(), R"({"id":"1.20.1"})");
  EXPECT_EQ(reader->read_entry("META-INF/MANIFEST.MF", 1024).value(), "Manifest-Version: 1.0\n");
  // Exact, case-sensitive lookup: no folding, no partial names, no embedded NUL.
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the whole literal, 14 characters for the last one. Built from a plain C
  // string it would stop at the NUL and become `version.json`, which does exist.
  for (std::string_view other : {"Version.json"sv, "version"sv, "/version.json"sv, "version.json\0x"sv}) {
    EXPECT_FALSE(reader->entry_size(other)) << other;
    EXPECT_FALSE(reader->read_entry(other, 1024)) << other;
  }
}

TEST_F(JarEntryReaderTest, RefusesEntriesAboveTheLimit) {
  // One byte more than the 65536-byte block of read_entry, so the successful read below needs more
  // than one pass of its loop.
  fakes::write_zip(jar, {{"big.txt", std::string(65537, 'x')}});
  auto reader = JarEntryReader::open(jar);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->read_entry("big.txt", 65536).error(), "压缩包条目过大。");
  EXPECT_EQ(reader->read_entry("big.txt", 65537).value().size(), 65537u);
}

TEST_F(JarEntryReaderTest, NamesTheFailureOfAnUnreadableArchive) {
  {
    // The inner scope closes the stream, so the text is in the file before the archive is opened.
    std::ofstream out(jar, std::ios::binary);
    out << "this is not a zip archive at all";
  }
  auto not_zip = JarEntryReader::open(jar);
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().starts_with("无法打开压缩包：")) << not_zip.error();
  EXPECT_FALSE(JarEntryReader::open(dir / "missing.jar"));
}

TEST_F(JarEntryReaderTest, CheckedOpenTakesOnlyPlainArchivesWithinTheLimits) {
  fakes::write_zip(jar, {{"a.txt", "a"}, {"b.txt", "b"}});
  const auto size = std::filesystem::file_size(jar);
  auto reader = JarEntryReader::open_checked(jar, size, 2);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->read_entry("b.txt", 1).value(), "b");
  // This and the next line each lower one limit by one while the other stays sufficient, so each
  // refusal has a single cause.
  EXPECT_FALSE(JarEntryReader::open_checked(jar, size - 1, 2));
  EXPECT_FALSE(JarEntryReader::open_checked(jar, size, 1));
  std::filesystem::create_symlink(jar, dir / "link.jar");
  EXPECT_FALSE(JarEntryReader::open_checked(dir / "link.jar", size, 2));
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo.jar").c_str(), 0600), 0);
  EXPECT_FALSE(JarEntryReader::open_checked(dir / "fifo.jar", size, 2));
}

// A jar claiming 2,000,000 entries, or a 33 MiB directory, is refused from its
// end records before the ZIP library indexes anything; a FIFO or a link named
// like a jar is refused without blocking or following.
TEST_F(JarEntryReaderTest, HoldsEveryJarToTheArchiveLimits) {
  // Both values lie above their limits: 2,000,000 against 100,000 entries, and 33,554,433 bytes,
  // which is 32 MiB plus one. The real content is one tiny entry; only the end records make the
  // claim.
  const struct {
    const char* what;
    fakes::ZipEndSpec end;
  } floods[] = {
      {"2,000,000 entries", {.zip64 = true, .zip64_entries = 2'000'000}},
      {"a 33 MiB directory", {.zip64 = true, .zip64_cd_size = 33'554'433}},
  };
  for (const auto& flood : floods) {
    { std::ofstream(jar, std::ios::binary) << fakes::build_zip({{"fabric.mod.json", "{}"}}, flood.end); }
    auto refused = JarEntryReader::open(jar);
    ASSERT_FALSE(refused) << flood.what;
    // Both floods answer the same text, the one for too many entries, even when it is the
    // directory size that is over.
    EXPECT_EQ(refused.error(), fmt::format("无法打开压缩包：{}", kZipTooManyEntries)) << flood.what;
  }

  // Replaces the last flood with a valid archive, so the link below is refused for being a link
  // and not for what it points to.
  fakes::write_zip(jar, {{"version.json", "{}"}});
  const auto fifo = dir / "x.jar";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(JarEntryReader::open(fifo));
  const auto link = dir / "link.jar";
  std::filesystem::create_symlink(jar, link);
  EXPECT_FALSE(JarEntryReader::open(link));
}

TEST_F(JarEntryReaderTest, OpensFromACheckedDescriptor) {
  fakes::write_zip(jar, {{"version.json", R"({"id":"1.20.1"})"}});
  const int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  ASSERT_GE(fd, 0);
  {
    auto reader = JarEntryReader::open_descriptor(fd);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->read_entry("version.json", 64).value(), R"({"id":"1.20.1"})");
  }
  // The reader is gone by now. F_GETFD answers -1 on a closed descriptor, so getting the flag back
  // proves that it is still open and still close-on-exec.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open and its own";
  ::close(fd);
}

}  // namespace
}  // namespace quendari::formats
