/*
 * Finds out whether another process holds a lock file by trying to take the lock and giving it
 * straight back.
 */
#include "platform/tool_lock_probe.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quendari::platform {
namespace {

bool held_by_another(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

}  // namespace

std::filesystem::path standalone_tool_lock_path() {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  return base / "terracotta" / "terracotta.lock";
}

ToolLock probe_tool_lock(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return ToolLock::free;
  if (S_ISLNK(st.st_mode)) return ToolLock::link;
  // O_NOFOLLOW covers a link put in place after lstat, O_NONBLOCK keeps a FIFO from stalling the
  // open, and the write lock below needs write access.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ToolLock::link : ToolLock::unknown;
  ToolLock answer = ToolLock::free;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    answer = held_by_another(errno) ? ToolLock::held : ToolLock::unknown;
  } else {
    // Linux keeps flock and fcntl locks apart, so a holder of either kind shows up only in its own
    // test. The zeroed start and length cover the whole file, and the zeroed pid is required for
    // this kind of lock.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
      answer = held_by_another(errno) ? ToolLock::held : ToolLock::unknown;
    } else {
      range.l_type = F_UNLCK;
      ::fcntl(fd, F_OFD_SETLK, &range);
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return answer;
}

}  // namespace quendari::platform
