#pragma once
// Marking a descriptor that was opened without O_CLOEXEC (Asio opens and
// accepts sockets without it) so that no started program inherits it.
#include <fcntl.h>

namespace quendari::platform {

inline void set_close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace quendari::platform
