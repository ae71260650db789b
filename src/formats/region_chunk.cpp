/*
 * Finds one chunk by its coordinates and returns its root compound. The path leads from the region
 * file's location entry to a five-byte chunk header, then to the packed bytes, either behind that
 * header or in a separate file, and through unpack_chunk into read_nbt_root. Offsets and lengths
 * taken from the file are checked before they are used for the next read.
 */
#include "formats/region_chunk.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "formats/inflate_capped.hpp"
#include "formats/nbt_reader.hpp"
#include "state/file_safety.hpp"

namespace quendari::formats {
namespace {

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads exactly n bytes at offset; a file that ends first gives `short_text`.
Status read_exact(int fd, void* buffer, std::size_t n, std::uint64_t offset, const char* short_text) {
  auto got = read_at(fd, buffer, n, offset);
  if (!got) return fail(std::move(got.error()));
  if (*got != n) return fail(short_text);
  return ok();
}

// The compressed bytes of a chunk stored in its own .mcc file.
Result<std::string> read_external_chunk(const std::filesystem::path& dimension_dir, std::int32_t x, std::int32_t z) {
  auto path = state::confine_relative_path(dimension_dir, "region/" + external_chunk_file_name(x, z));
  if (!path) return fail(std::move(path.error()));
  auto file = open_regular_file(*path);
  if (!file) return fail(kRegionExternalMissing);
  // Asks for one byte over the cap, so that unpack_chunk can tell a file that is too large from
  // one exactly at the limit.
  return read_up_to(*file, 0, kChunkMaxBytes + 1);
}

Result<NbtValue> unpack_chunk(std::uint8_t packing, std::string_view packed) {
  if (packed.size() > kChunkMaxBytes) return fail(kRegionChunkTooLarge);
  // Declared outside the switch because document is only a view and the bytes must outlive it
  // until parsing ends.
  Inflated unpacked;
  std::string_view document;
  // Masks off the high bit, which only says where the bytes are kept: 0x82 is zlib in a separate
  // file.
  switch (packing & 0x7F) {
    case 1:
    case 2: {
      auto result = inflate_capped((packing & 0x7F) == 1 ? Packing::gzip : Packing::zlib, packed, kChunkMaxBytes);
      if (!result) return fail(result.error() == InflateError::over_cap ? kRegionUnpackedTooLarge : kRegionInflateFailed);
      unpacked = std::move(*result);
      document = unpacked.bytes();
      break;
    }
    case 3: document = packed; break;
    default: return fail(kRegionUnknownPacking);
  }
  auto root = read_nbt_root(document, kNbtSaveLengthCap);
  if (!root) return fail(std::move(root.error()));
  return std::move(root->value);
}

}  // namespace

std::string region_file_name(std::int32_t chunk_x, std::int32_t chunk_z) {
  // Chunk (-33, 40) lies in r.-2.1.mca; plain division would give -1 for the first number.
  return fmt::format("r.{}.{}.mca", floor_div(chunk_x, 32), floor_div(chunk_z, 32));
}

std::string external_chunk_file_name(std::int32_t chunk_x, std::int32_t chunk_z) {
  return fmt::format("c.{}.{}.mcc", chunk_x, chunk_z);
}

Result<std::optional<NbtValue>> read_region_chunk(const std::filesystem::path& dimension_dir, std::int32_t x,
                                                  std::int32_t z) {
  auto path = state::confine_relative_path(dimension_dir, "region/" + region_file_name(x, z));
  if (!path) return fail(std::move(path.error()));
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;

  // Never blocks: a FIFO or device counts as unreadable instead of hanging a
  // job that holds the operation lock.
  auto file = open_regular_file(*path);
  if (!file) return fail(kRegionUnreadable);

  unsigned char entry[4];
  // Entries are four bytes each: chunk (-1, 0) has index 31 and is read at offset 124.
  if (!read_exact(file->fd.get(), entry, 4, 4 * region_entry_index(x, z), kRegionHeaderShort)) {
    return fail(kRegionHeaderShort);
  }
  const std::uint32_t location = be32(entry);
  if (location == 0) return std::nullopt;
  // The upper 24 bits give the first sector, the low 8 the number of sectors: 0x00000201 is one
  // sector starting at byte 8192.
  const std::uint64_t sector = location >> 8;
  const std::uint64_t count = location & 0xFF;
  // Sectors 0 and 1 are the file header, so no chunk may start there. The 64-bit sum and product
  // cannot overflow.
  if (count == 0 || sector < 2 || (sector + count) * kRegionSector > file->size) return fail(kRegionBadLocation);

  const std::uint64_t start = sector * kRegionSector;
  unsigned char head[5];
  Q_TRY(read_exact(file->fd.get(), head, 5, start, kRegionReadShort));
  const std::uint32_t length = be32(head);
  // The length counts the packing byte but not its own four bytes, so one sector allows at most
  // 4092, leaving 4091 packed bytes. Refusing 0 keeps length - 1 from wrapping below.
  if (length == 0 || length > count * kRegionSector - 4) return fail(kRegionBadLength);
  const std::uint8_t packing = head[4];

  Result<std::string> packed = (packing & 0x80) != 0 ? read_external_chunk(dimension_dir, x, z)
                                                      : read_up_to(*file, start + 5, length - 1);
  if (!packed) return fail(std::move(packed.error()));
  auto value = unpack_chunk(packing, *packed);
  if (!value) return fail(std::move(value.error()));
  return std::optional<NbtValue>(std::move(*value));
}

}  // namespace quendari::formats
