/*
 * Reads a whole file into memory under a size limit, accepting regular files only. The entry is
 * examined by path first, then opened and examined again through the descriptor, and the bytes are
 * counted as they arrive, because the file may be replaced or grow between these steps. The two
 * predicates use lstat as well, so a link counts as itself and not as its target.
 */
#include "accounts/skin_file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/digest_hex.hpp"
#include "core/system_error.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::accounts {
namespace {

std::string with_prefix(std::string_view prefix, int error_number) {
  return std::string(prefix) + system_error_text(error_number);
}

}  // namespace

Result<std::string> read_bounded_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                              const FileReadTexts& texts) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(with_prefix(texts.error_prefix, errno));
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return fail(std::string(texts.refused));
  // O_NOFOLLOW and O_NONBLOCK: whatever replaced the file since lstat is
  // neither followed nor waited on; fstat then decides.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // With O_NOFOLLOW a link at the path fails as ELOOP. It gets the same answer as a link seen by
    // lstat, not a system error text.
    if (errno == ELOOP) return fail(std::string(texts.refused));
    return fail(with_prefix(texts.error_prefix, errno));
  }
  if (::fstat(fd.get(), &info) != 0) return fail(with_prefix(texts.error_prefix, errno));
  if (!S_ISREG(info.st_mode)) return fail(std::string(texts.refused));

  std::string bytes;
  // The limit is tested before each append, so `bytes` never exceeds it. With a limit of 1 MiB,
  // sixteen full blocks are accepted and one more byte is refused.
  std::array<char, 64 * 1024> block{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived; nothing is lost by trying again.
      if (errno == EINTR) continue;
      return fail(with_prefix(texts.error_prefix, errno));
    }
    if (n == 0) break;
    // The file grew after it was measured.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return fail(std::string(texts.refused));
    bytes.append(block.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

bool is_regular_entry(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace quendari::accounts
