/*
 * Opens a file, checks its type and size on the open descriptor, then reads it into a buffer of
 * `limit` bytes. Every failure gives the same empty result.
 */
#include "content/bounded_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quendari::content {

std::optional<std::string> read_file_below(const std::filesystem::path& path, std::uint64_t limit) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before its type could be
  // checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (limit > 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) < limit) {
    // One byte of room beyond the largest accepted size shows a file that grew.
    std::string bytes(static_cast<std::size_t>(limit), '\0');
    std::size_t used = 0;
    bool failed = false;
    while (used < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      used += static_cast<std::size_t>(n);
    }
    // With a limit of 10, 9 bytes are accepted; a file that grew to 10 or more fills the buffer
    // and is refused.
    if (!failed && used < limit) {
      bytes.resize(used);
      content = std::move(bytes);
    }
  }
  ::close(fd);
  return content;
}

}  // namespace quendari::content
