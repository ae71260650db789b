#include "formats/level_dat.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "formats/inflate_capped.hpp"
#include "formats/nbt_reader.hpp"

namespace quendari::formats {
namespace {

// A gzip stream of 16 MiB is a few KiB larger than its content at worst; bytes
// beyond this are never read, so a huge file costs no more than a valid one
// (its stream then ends early and is reported as damaged).
constexpr std::size_t kMaxPacked = kLevelDatMaxUnpacked + 1024 * 1024;

}  // namespace

Result<NbtRoot> parse_level_dat(std::string_view packed) {
  auto unpacked = inflate_capped(Packing::gzip, packed, kLevelDatMaxUnpacked);
  if (!unpacked) return fail(unpacked.error() == InflateError::over_cap ? kLevelDatTooLarge : kLevelDatNotGzip);
  return read_nbt_root(unpacked->bytes(), kNbtSaveLengthCap);
}

Result<NbtRoot> read_level_dat(const std::filesystem::path& path) {
  // Links are followed here (a save may keep its level.dat anywhere the user
  // put it), but never a FIFO or device, which would block the read.
  RegularFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), 0};
  if (!file.fd.valid()) return fail(last_system_error());
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kLevelDatNotGzip);
  file.size = static_cast<std::uint64_t>(st.st_size);
  auto packed = read_up_to(file, 0, kMaxPacked);
  if (!packed) return fail(kLevelDatNotGzip);
  return parse_level_dat(*packed);
}

}  // namespace quendari::formats
