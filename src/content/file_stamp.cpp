#include "content/file_stamp.hpp"

#include <fmt/format.h>

namespace quendari::content {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kSecondsFrom1601 = 11644473600;

}  // namespace

std::string file_stamp(std::uint64_t size, const std::optional<timespec>& modified) {
  // A time before 1601 or beyond the 64-bit count has no file-time form.
  if (modified && modified->tv_sec >= -kSecondsFrom1601 && modified->tv_nsec >= 0) {
    auto seconds = static_cast<std::uint64_t>(modified->tv_sec + kSecondsFrom1601);
    auto fraction = static_cast<std::uint64_t>(modified->tv_nsec / 100);
    if (seconds <= (UINT64_MAX - fraction) / 10'000'000) {
      return fmt::format("{}:Some(SystemTime {{ intervals: {} }})", size, seconds * 10'000'000 + fraction);
    }
  }
  return fmt::format("{}:None", size);
}

std::string file_stamp(const struct stat& own) {
  return file_stamp(static_cast<std::uint64_t>(own.st_size), own.st_mtim);
}

}  // namespace quendari::content
