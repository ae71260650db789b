#include "state/no_replace_rename.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quendari::state {

namespace {

// For file systems that do not know the no-replace flag (some network and
// user-space file systems): the name is claimed first with a primitive that
// fails on an existing entry, then the claim is swapped for the source.
int rename_by_claiming(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return errno;
  if (S_ISDIR(source.st_mode)) {
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
    // Replacing a folder we just created, still empty, loses nothing; if
    // something was put into it meanwhile the kernel refuses (ENOTEMPTY).
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int error_number = errno;
      ::rmdir(to.c_str());
      return error_number;
    }
    return 0;
  }
  // A second name for the same file, created only where no name exists yet.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(to.c_str());
    return error_number;
  }
  return 0;
}

}  // namespace

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // EINVAL is also the answer for moving a folder into itself; only when the
  // flag itself is unsupported does claiming the name give another answer.
  return rename_by_claiming(from, to);
}

}  // namespace quendari::state
