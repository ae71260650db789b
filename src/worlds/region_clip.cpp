/*
 * Copies the chunks of a selection out of one region file into a new, packed one. The file name
 * gives the region's position, and the source header says where each of the 1024 chunks lies; each
 * wanted chunk is checked, then copied to the next free sectors. The new header grows in memory
 * and is written last. A failure or cancellation midway leaves the unfinished file in the
 * temporary folder.
 */
#include "worlds/region_clip.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "formats/file_reading.hpp"
#include "formats/region_chunk.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {
namespace {

using formats::kRegionHeaderBytes;
using formats::kRegionSector;
// A chunk can span up to 255 sectors, so it is copied through a buffer of this size rather than
// read whole.
constexpr std::size_t kPiece = 64 * 1024;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put_be32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// pwrite may store fewer bytes than asked or be interrupted by a signal, so this goes on from
// where it stopped until all `n` bytes are written.
Status write_at(int fd, const void* data, std::size_t n, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    done += static_cast<std::size_t>(put);
  }
  return ok();
}

// The region's x and z from "r.<x>.<z>.mca" (at least three dotted parts).
Result<std::pair<std::int32_t, std::int32_t>> region_coordinates(const std::filesystem::path& source) {
  const std::string name = source.filename().string();
  if (!is_valid_utf8(name)) return fail(kRegionNameInvalid);
  // "r.-1.2.mca" splits into "r", "-1", "2" and "mca". Only the second and third parts are used;
  // the first and the ending are not checked.
  std::vector<std::string_view> parts;
  std::string_view rest = name;
  for (;;) {
    const std::size_t dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.size() < 3) return fail(kRegionCoordinatesInvalid);
  const auto x = parse_i32(parts[1]);
  const auto z = parse_i32(parts[2]);
  if (!x || !z) return fail(kRegionCoordinatesInvalid);
  return std::make_pair(*x, *z);
}

}  // namespace

Result<std::filesystem::path> clip_region_file(const std::filesystem::path& source, const CoordinateRange& chunks,
                                               const std::filesystem::path& temp_dir,
                                               const runtime::CancelFlag& cancel) {
  auto region = region_coordinates(source);
  if (!region) return fail(std::move(region.error()));
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the lseek
  // below then fails on it.
  formats::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return fail(last_system_error());
  const off_t length = ::lseek(in.get(), 0, SEEK_END);
  if (length < 0) return fail(last_system_error());
  std::array<unsigned char, kRegionHeaderBytes> header{};
  auto got = formats::read_at(in.get(), header.data(), header.size(), 0);
  if (!got) return fail(std::move(got.error()));
  if (*got < header.size()) return fail(formats::kRegionHeaderShort);

  const auto target = temp_dir / kClippedRegionName;
  // O_TRUNC lets the same name serve one region after another, and O_NOFOLLOW refuses a symbolic
  // link in its place.
  formats::UniqueFd out(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) return fail(last_system_error());
  std::array<unsigned char, kRegionHeaderBytes> clipped{};
  // A zeroed header holds the place at the front; until the real one is written, the file lists no
  // chunks.
  Q_TRY(write_at(out.get(), clipped.data(), clipped.size(), 0));

  std::vector<char> piece(kPiece);
  std::uint32_t next_sector = 2;
  for (std::size_t j = 0; j < 1024; ++j) {
    Q_TRY(ensure_not_cancelled(cancel));
    // x runs fastest. In region -1, entry 33 is x = -32 + 1 = -31, one row further in z. The
    // 64-bit sums keep a large region number from overflowing.
    const std::int64_t x = std::int64_t{region->first} * 32 + static_cast<std::int64_t>(j % 32);
    const std::int64_t z = std::int64_t{region->second} * 32 + static_cast<std::int64_t>(j / 32);
    const std::uint32_t location = be32(&header[4 * j]);
    // A zero entry means the chunk was never stored, which is not an error.
    if (!chunks.contains(x, z) || location == 0) continue;
    const std::uint64_t sector = location >> 8;
    const std::uint64_t count = location & 0xFF;
    // Entry 0x00000203 means sector 2, count 3, so the file must hold at least 5 full sectors. An
    // entry that is empty, points into the header or runs past the end fails the whole clip rather
    // than dropping the chunk.
    if (count < 1 || sector < 2 || (sector + count) * kRegionSector > static_cast<std::uint64_t>(length)) {
      return fail(kClipBadLocation);
    }
    const std::uint64_t bytes = count * kRegionSector;
    for (std::uint64_t done = 0; done < bytes;) {
      Q_TRY(ensure_not_cancelled(cancel));
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes - done));
      auto read = formats::read_at(in.get(), piece.data(), n, sector * kRegionSector + done);
      if (!read) return fail(std::move(read.error()));
      if (*read != n) return fail(kClipBadLocation);  // the source shrank under us
      Q_TRY(write_at(out.get(), piece.data(), n, std::uint64_t{next_sector} * kRegionSector + done));
      done += n;
    }
    // The sector fits its 24 bits: even 1024 chunks of 255 sectors end at 261,122.
    put_be32(&clipped[4 * j], (next_sector << 8) | static_cast<std::uint32_t>(count));
    // Timestamps fill the header's second sector, under the same index as the locations.
    std::copy_n(&header[kRegionSector + 4 * j], 4, &clipped[kRegionSector + 4 * j]);
    next_sector += static_cast<std::uint32_t>(count);
  }
  Q_TRY(write_at(out.get(), clipped.data(), clipped.size(), 0));
  // Closed by hand because a late write error may only show up here; release() keeps the
  // destructor from closing the descriptor again.
  if (::close(out.release()) != 0 && errno != EINTR) return fail(last_system_error());
  return target;
}

}  // namespace quendari::worlds
