/*
 * Decides whether a name given by a caller is a world that can be backed up. The checks go from
 * cheap to costly: the instance, the name itself, the path confined to the instance's saves
 * folder, the file type of level.dat, and last its first unpacked byte. The first check that fails
 * gives the error.
 */
#include <sys/stat.h>
#include <zlib.h>

#include <array>

#include "backup/world_collection.hpp"
#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::backup {
namespace {

// Whether the gzip stream of the open file yields a first byte, and which.
Result<unsigned char> first_gunzipped_byte(int fd) {
  z_stream stream{};
  // Adding 16 makes zlib accept a gzip header only, so uncompressed NBT fails here.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail(kLevelDatNotGzip);
  std::array<unsigned char, 4096> input{};
  unsigned char first = 0;
  std::uint64_t offset = 0;
  int status = Z_OK;
  bool got = false;
  while (!got && status == Z_OK) {
    auto read = formats::read_at(fd, input.data(), input.size(), offset);
    if (!read) {
      inflateEnd(&stream);
      return fail(std::move(read.error()));
    }
    // The file ended before any output, as with a cut header; got stays false.
    if (*read == 0) break;
    offset += *read;
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(*read);
    while (stream.avail_in > 0 && !got && status == Z_OK) {
      stream.next_out = &first;
      // Room for one byte makes inflate stop at once, so a huge level.dat costs no more than a
      // small one. A filled byte leaves avail_out at 0.
      stream.avail_out = 1;
      status = inflate(&stream, Z_NO_FLUSH);
      got = stream.avail_out == 0;
    }
  }
  inflateEnd(&stream);
  if (!got) return fail(kLevelDatNotGzip);
  return first;
}

}  // namespace

Result<std::filesystem::path> check_backup_world(state::AppState& state, std::string_view instance_id,
                                                 std::string_view world) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  // Both separators are refused, so the name can only be a direct child of saves.
  if (world.empty() || world == "." || world == ".." || world.find_first_of("/\\") != std::string_view::npos) {
    return fail(kWorldNameInvalid);
  }
  auto world_dir = state::confine_relative_path(std::filesystem::path(instance->game_dir) / "saves", world);
  if (!world_dir) return world_dir;

  const auto level_dat = *world_dir / "level.dat";
  struct stat st {};
  // lstat looks at the link itself, so a linked level.dat is refused below.
  if (::lstat(level_dat.c_str(), &st) != 0) return fail(kWorldNoLevelDat);
  // A FIFO or device would block the read; only a plain file is world metadata.
  if (!S_ISREG(st.st_mode)) return fail(kLevelDatNotFile);
  auto file = formats::open_regular_file(level_dat);
  if (!file) return fail(last_system_error());
  auto first = first_gunzipped_byte(file->fd.get());
  if (!first) return fail(std::move(first.error()));
  // 10 is the NBT tag of a compound.
  if (*first != 10) return fail(kLevelDatNoCompound);
  return world_dir;
}

}  // namespace quendari::backup
