/*
 * Reads a cache file in pieces under a byte limit; the reader that answers a whole string just
 * collects those pieces. The path is judged before opening and the open descriptor once more after
 * it, and the limit is applied again to the bytes actually read, since a file can grow meanwhile.
 */
#include "update/update_cache_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/unique_fd.hpp"

namespace quendari::update {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBadCacheFile = "本机更新缓存格式或大小不正确，请重新检查更新。";

}  // namespace

Result<bool> stream_update_cache_file(const fs::path& path, std::uint64_t limit,
                                      const std::function<void(std::string_view)>& take) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only absence at this point counts as a missing file; one that vanishes before open() is a
    // failure.
    if (errno == ENOENT) return false;
    return fail("无法读取本机更新缓存，请检查应用数据目录权限。");
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) return fail(kBadCacheFile);
  // O_NONBLOCK and the second look: what was swapped in after lstat (a FIFO,
  // a link) is refused instead of blocking the caller or being followed.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail("无法打开本机更新缓存");
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kBadCacheFile);
  // Not zeroed first: read() fills what is used.
  constexpr std::size_t kPiece = 64 << 10;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kPiece);
    if (n < 0) {
      // A signal arrived before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      return fail("本机更新缓存读取中断");
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Checked before the piece is handed on, but earlier pieces have already gone out: a caller
    // must discard them when the result is a failure.
    if (total > limit) return fail("本机更新缓存过大，请重新检查更新。");
    take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  return true;
}

Result<std::optional<std::string>> read_update_cache_file(const fs::path& path, std::uint64_t limit) {
  std::string bytes;
  std::error_code error;
  // The size only saves reallocations. An error is ignored here, because the reading below
  // decides.
  if (auto size = fs::file_size(path, error); !error && size <= limit) bytes.reserve(static_cast<std::size_t>(size));
  auto found = stream_update_cache_file(path, limit, [&](std::string_view piece) { bytes.append(piece); });
  if (!found) return fail(found.error());
  if (!*found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace quendari::update
