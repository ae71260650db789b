/*
 * Appends data to a file and, each time at least a step's worth has gathered, asks the kernel to
 * start writing that range out.
 */
#include "platform/file_writeback.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.hpp"

namespace quendari::platform {

void EarlyWriteback::wrote(int fd, std::uint64_t bytes) {
  written_ += bytes;
  // With the default step, writes totalling 5 and then 9 MiB hand over nothing, then bytes 0 to 9
  // MiB.
  if (written_ - started_ < step_) return;
  // Asynchronous: queues the range for writeback and returns.
  ::sync_file_range(fd, static_cast<off64_t>(started_), static_cast<off64_t>(written_ - started_),
                    SYNC_FILE_RANGE_WRITE);
  started_ = written_;
}

Status EarlyWriteback::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    wrote(fd, static_cast<std::uint64_t>(n));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace quendari::platform
