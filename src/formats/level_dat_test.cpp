/*
 * Checks level.dat reading from the gzip layer through to the NBT tree, both from a file and from
 * bytes in memory. The failure cases tie each kind of bad input to the message of the layer that
 * refuses it.
 */
#include "formats/level_dat.hpp"

#include <gtest/gtest.h>

#include "formats/nbt_reader.hpp"
#include "tests/fakes/nbt_documents.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::formats {
namespace {

TEST(LevelDat, ReadsTheGzipDocumentWithItsRootName) {
  fakes::TempDir dir;
  // Tag 3 is NBT's Int, hence the four-byte value after the name.
  const auto doc = fakes::NbtBytes().root("Data?").entry(3, "DataVersion").i32(3465).end().str();
  fakes::write_file(dir / "level.dat", fakes::gzip_bytes(doc));
  auto root = read_level_dat(dir / "level.dat");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "Data?");
  EXPECT_EQ(nbt_as_int(nbt_get(root->value, "DataVersion")), 3465);
}

TEST(LevelDat, UnpackedSizeCapIsSixteenMebibytes) {
  const auto exact = fakes::nbt_document_of_size(kLevelDatMaxUnpacked);
  ASSERT_EQ(exact.size(), kLevelDatMaxUnpacked);
  ASSERT_TRUE(parse_level_dat(fakes::gzip_bytes(exact)));
  // One byte past the cap no longer fits the output buffer, which must be reported as too large
  // and not as damaged.
  const auto over = fakes::nbt_document_of_size(kLevelDatMaxUnpacked + 1);
  ASSERT_EQ(over.size(), kLevelDatMaxUnpacked + 1);
  auto refused = parse_level_dat(fakes::gzip_bytes(over));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kLevelDatTooLarge);
}

TEST(LevelDat, FailuresKeepTheirMessages) {
  fakes::TempDir dir;
  const auto doc = fakes::NbtBytes().root().end().str();
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  std::string damaged = fakes::gzip_bytes(doc);
  // A gzip stream ends with a four-byte CRC and a four-byte length, so the sixth byte from the end
  // lies within the CRC.
  damaged[damaged.size() - 6] ^= 0x55;  // CRC no longer matches
  // In the last case the gzip layer succeeds, and the NBT reader objects to the byte left after
  // the root compound.
  const std::vector<Case> cases = {
      {"stored uncompressed", doc, kLevelDatNotGzip},
      {"zlib instead of gzip", fakes::zlib_bytes(doc), kLevelDatNotGzip},
      {"damaged checksum", damaged, kLevelDatNotGzip},
      {"empty file", "", kLevelDatNotGzip},
      {"trailing byte in document", fakes::gzip_bytes(doc + "x"), kNbtTrailingBytes},
  };
  for (const auto& c : cases) {
    fakes::write_file(dir / "level.dat", c.file);
    auto root = read_level_dat(dir / "level.dat");
    ASSERT_FALSE(root) << c.what;
    EXPECT_EQ(root.error(), c.message) << c.what;
  }
  auto missing = read_level_dat(dir / "none.dat");
  ASSERT_FALSE(missing);
  // A file that cannot be opened keeps the system's error; 2 is ENOENT.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace quendari::formats
