/*
 * Writes a whole buffer to a descriptor: after a short write it continues with the rest, and an
 * interrupted call is repeated.
 */
#include "import/file_writing.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/system_error.hpp"

namespace quendari::import {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace quendari::import
