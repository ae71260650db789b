/*
 * Streams a file through SHA-1 in fixed blocks, so memory use does not grow with file size.
 */
#include "content/content_hash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/system_error.hpp"
#include "net/file_digest.hpp"

namespace quendari::content {

namespace {

// Created only after a successful open, so it closes a valid descriptor on each return path.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

Result<std::string> sha1_regular_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  FdCloser closer{fd};
  struct stat own {};
  if (::fstat(fd, &own) != 0) return fail(last_system_error());
  // The kind is read from the open descriptor, so it describes the very file being hashed.
  if (!S_ISREG(own.st_mode)) return fail(system_error_text(EINVAL));
  net::Sha1Stream sha1;
  std::vector<char> block(65536);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so it is repeated.
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (n == 0) break;
    sha1.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  return sha1.hex();
}

}  // namespace quendari::content
