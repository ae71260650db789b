/*
 * Exercises read_region_chunk on region files built in a temporary dimension folder. The tests ask
 * for a chunk by its coordinates and compare either the xPos and zPos stored in it, which show
 * that the right entry was read, or the error text. They cover addressing, compression, damage,
 * size caps, absent files, FIFOs and links.
 */
#include "formats/region_chunk.hpp"

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "formats/nbt_reader.hpp"
#include "tests/fakes/nbt_documents.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::formats {
namespace {

using fakes::RegionBytes;

std::string chunk_doc(std::int32_t x, std::int32_t z) {
  return fakes::NbtBytes().root().entry(3, "xPos").i32(x).entry(3, "zPos").i32(z).end().str();
}

// Gives nothing for an error and for an absent chunk alike. A chunk that was read must carry both
// ints, since the lookups are dereferenced unchecked.
std::optional<std::pair<int, int>> position(const Result<std::optional<NbtValue>>& chunk) {
  if (!chunk || !*chunk) return std::nullopt;
  return std::pair<int, int>(*nbt_as_int(nbt_get(**chunk, "xPos")), *nbt_as_int(nbt_get(**chunk, "zPos")));
}

class RegionChunk : public ::testing::Test {
 protected:
  fakes::TempDir dim;
  std::filesystem::path region(const std::string& name) { return dim / "region" / name; }
  // An absent chunk also yields the success marker, because its result holds an empty optional and
  // no error.
  std::string error_of(std::int32_t x, std::int32_t z) {
    auto r = read_region_chunk(dim.path(), x, z);
    return r ? "<read>" : r.error();
  }
};

TEST_F(RegionChunk, FindsRegionFileAndEntryForNegativeAndFarChunks) {
  // Regions span 32 by 32 chunks and the division rounds down, so -33 falls in region -2. The
  // entry is (x mod 32) + 32 * (z mod 32) with non-negative remainders: (-1, -1) gives 31 + 32 *
  // 31 = 1023, and (33, 2) gives 1 + 32 * 2 = 65.
  EXPECT_EQ(region_file_name(-1, -1), "r.-1.-1.mca");
  EXPECT_EQ(region_entry_index(-1, -1), 1023u);
  EXPECT_EQ(region_file_name(33, 2), "r.1.0.mca");
  EXPECT_EQ(region_entry_index(33, 2), 65u);
  EXPECT_EQ(region_file_name(-33, 32), "r.-2.1.mca");

  RegionBytes().chunk(1023, 2, fakes::zlib_bytes(chunk_doc(-1, -1))).write(region("r.-1.-1.mca"));
  RegionBytes().chunk(65, 2, fakes::zlib_bytes(chunk_doc(33, 2))).write(region("r.1.0.mca"));
  EXPECT_EQ(position(read_region_chunk(dim.path(), -1, -1)), std::make_pair(-1, -1));
  EXPECT_EQ(position(read_region_chunk(dim.path(), 33, 2)), std::make_pair(33, 2));
  // Another entry of an existing region file, never generated.
  auto empty = read_region_chunk(dim.path(), 32, 0);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

TEST_F(RegionChunk, ReadsEachCompressionAndExternalChunks) {
  RegionBytes r;
  r.chunk(0, 1, fakes::gzip_bytes(chunk_doc(0, 0)));
  r.chunk(1, 2, fakes::zlib_bytes(chunk_doc(1, 0)));
  r.chunk(2, 3, chunk_doc(2, 0));
  // 0x82 is compression 2 with the high bit set: the data lies beside the region file in its own
  // .mcc file. Chunk 4 gets none, which must be an error and not an absent chunk.
  r.chunk(3, 0x82, "");
  r.chunk(4, 0x82, "");
  r.write(region("r.0.0.mca"));
  fakes::write_file(region("c.3.0.mcc"), fakes::zlib_bytes(chunk_doc(3, 0)));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(position(read_region_chunk(dim.path(), x, 0)), std::make_pair(x, 0)) << x;
  EXPECT_EQ(error_of(4, 0), kRegionExternalMissing);
}

TEST_F(RegionChunk, RefusesDamagedLocationsLengthsAndPackings) {
  // The header takes sectors 0 and 1, so the first three chunks fill sectors 2 to 4 and the raw
  // sectors land at 5 and 6. The locations below name those numbers; adding or moving a chunk
  // before them shifts what they point to.
  RegionBytes r;
  r.chunk(0, 4, chunk_doc(0, 0));                         // unknown compression
  r.chunk(1, 2, "not zlib at all");                       // damaged stream
  r.chunk(2, 2, fakes::zlib_bytes(chunk_doc(2, 0)).substr(0, 10));  // cut short
  r.location(3, 1, 1);                                    // inside the header
  r.location(4, 2, 0);                                    // no sectors
  r.raw_sector(std::string("\x00\x00\x00\x00\x02", 5));   // length 0 at sector 5
  r.location(5, 5, 1);
  // The length counts the compression byte but not its own four bytes, so one 4,096-byte sector
  // holds at most 4,092.
  r.raw_sector(std::string("\x00\x00\x0F\xFD\x02", 5));   // length 4,093 at sector 6
  r.location(6, 6, 1);
  r.location(7, 200, 1);                                  // past the end of the file
  r.chunk(8, 3, std::string(4091, '\0'));                 // 4,092 fills the sector: passes, the zeros then fail as NBT
  r.write(region("r.0.0.mca"));
  EXPECT_EQ(error_of(0, 0), kRegionUnknownPacking);
  EXPECT_EQ(error_of(1, 0), kRegionInflateFailed);
  EXPECT_EQ(error_of(2, 0), kRegionInflateFailed);
  EXPECT_EQ(error_of(3, 0), kRegionBadLocation);
  EXPECT_EQ(error_of(4, 0), kRegionBadLocation);
  EXPECT_EQ(error_of(5, 0), kRegionBadLength);
  EXPECT_EQ(error_of(6, 0), kRegionBadLength);
  EXPECT_EQ(error_of(7, 0), kRegionBadLocation);
  EXPECT_EQ(error_of(8, 0), kNbtNoRootCompound);
}

TEST_F(RegionChunk, CapsCompressedAndUnpackedSizes) {
  RegionBytes r;
  r.chunk(0, 2, fakes::zlib_bytes(fakes::nbt_document_of_size(kChunkMaxBytes)));
  // Zeros compress to far less than the cap, so only the unpacked size can trip. They are not
  // valid NBT either, so the size error shows that the cap applies before parsing.
  r.chunk(1, 2, fakes::zlib_bytes(std::string(kChunkMaxBytes + 1, '\0')));
  r.chunk(2, 0x83, "");
  r.chunk(3, 0x83, "");
  r.write(region("r.0.0.mca"));
  fakes::write_file(region("c.2.0.mcc"), fakes::nbt_document_of_size(kChunkMaxBytes));
  fakes::write_file(region("c.3.0.mcc"), fakes::nbt_document_of_size(kChunkMaxBytes + 1));
  EXPECT_EQ(error_of(0, 0), "<read>");
  EXPECT_EQ(error_of(1, 0), kRegionUnpackedTooLarge);
  EXPECT_EQ(error_of(2, 0), "<read>");
  EXPECT_EQ(error_of(3, 0), kRegionChunkTooLarge);
}

TEST_F(RegionChunk, AbsentFoldersAndFiles) {
  // No region folder: every chunk is absent.
  auto none = read_region_chunk(dim.path(), 5, 5);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // A dimension folder that does not exist cannot be confined.
  auto no_dim = read_region_chunk(dim / "DIM-1", 0, 0);
  ASSERT_FALSE(no_dim);
  EXPECT_NE(no_dim.error().find("(os error 2)"), std::string::npos);
  // A header cut inside the location table.
  fakes::write_file(region("r.0.0.mca"), std::string(100, '\0'));
  // Chunk (31, 31) is entry 1023, whose location starts at byte 4,092, beyond the 100 present.
  EXPECT_EQ(error_of(31, 31), kRegionHeaderShort);
}

TEST_F(RegionChunk, FifoRegionOrChunkFileFailsAtOnce) {
  std::filesystem::create_directories(dim / "region");
  ASSERT_EQ(::mkfifo(region("r.0.0.mca").c_str(), 0644), 0);
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The clock covers
  // both the region file and the external chunk file.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(0, 0), kRegionUnreadable);

  RegionBytes().chunk(0, 0x82, "").write(region("r.-1.0.mca"));
  ASSERT_EQ(::mkfifo(region("c.-32.0.mcc").c_str(), 0644), 0);
  EXPECT_EQ(error_of(-32, 0), kRegionExternalMissing);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(RegionChunk, LinkedRegionFileIsRefusedByConfinement) {
  fakes::TempDir elsewhere;
  // The target is a valid region file holding the requested chunk, so the link is the only reason
  // left to fail.
  RegionBytes().chunk(0, 3, chunk_doc(0, 0)).write(elsewhere / "r.0.0.mca");
  std::filesystem::create_directories(dim / "region");
  std::filesystem::create_symlink(elsewhere / "r.0.0.mca", region("r.0.0.mca"));
  EXPECT_NE(error_of(0, 0), "<read>");
}

}  // namespace
}  // namespace quendari::formats
