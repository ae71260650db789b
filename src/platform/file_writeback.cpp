#include "platform/file_writeback.hpp"

#include <fcntl.h>

namespace quendari::platform {

void EarlyWriteback::wrote(int fd, std::uint64_t bytes) {
  written_ += bytes;
  if (written_ - started_ < step_) return;
  // Asynchronous: queues the range for writeback and returns.
  ::sync_file_range(fd, static_cast<off64_t>(started_), static_cast<off64_t>(written_ - started_),
                    SYNC_FILE_RANGE_WRITE);
  started_ = written_;
}

}  // namespace quendari::platform
