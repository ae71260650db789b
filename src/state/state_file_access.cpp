#include "state/state_file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/system_error.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

Result<std::string> read_state_file(const fs::path& path) {
  // O_NONBLOCK: opening a pipe for reading must not wait for a writer; the
  // type check below refuses it straight after.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(last_system_error());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error_number = errno;
    ::close(fd);
    return fail(system_error_text(error_number));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A folder of that name answers as reading it would.
    return fail(S_ISDIR(info.st_mode) ? system_error_text(EISDIR) : std::string(kStateFileNotRegular));
  }
  if (static_cast<std::uint64_t>(info.st_size) > kStateFileMaxBytes) {
    ::close(fd);
    return fail(kStateFileTooLarge);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      return fail(system_error_text(error_number));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() > kStateFileMaxBytes) {
      ::close(fd);
      return fail(kStateFileTooLarge);
    }
  }
  ::close(fd);
  return bytes;
}

Result<fs::path> state_file_write_target(const fs::path& path) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit for one lookup
  fs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return fail(system_error_text(ec.value()));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(system_error_text(ELOOP));
}

}  // namespace quendari::state
