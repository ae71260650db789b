#include "worlds/tree_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/system_error.hpp"
#include "net/file_digest.hpp"
#include "worlds/move_faults.hpp"

namespace quendari::worlds {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor when the copy step leaves.
class CopyFd {
 public:
  explicit CopyFd(int fd) : fd_(fd) {}
  CopyFd(const CopyFd&) = delete;
  CopyFd& operator=(const CopyFd&) = delete;
  ~CopyFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) is seen.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Answers 0 or the error number. sendfile keeps the bytes in the kernel; it
// works between any two regular files, on one file system or two. It copies
// to the end of the file as it is read; the digest comparison that follows
// catches a file that changed meanwhile.
int copy_bytes(int from, int to) {
  for (;;) {
    const ssize_t n = ::sendfile(to, from, nullptr, std::size_t{1} << 30);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
  }
}

Status copy_file_bytes(const fs::path& source, const fs::path& destination) {
  // O_NONBLOCK: opening a FIFO that replaced the file meanwhile must not hang.
  CopyFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (from.get() < 0) {
    if (errno == ELOOP) return fail(kMovedSaveHasLink);
    return fail(last_system_error());
  }
  struct stat st {};
  if (::fstat(from.get(), &st) != 0) return fail(last_system_error());
  if (!S_ISREG(st.st_mode)) return fail(kMovedSaveHasSpecialFile);
  if (copy_fault_due()) return fail(last_system_error());

  CopyFd to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (to.get() < 0) return fail(last_system_error());
  if (const int error_number = copy_bytes(from.get(), to.get())) {
    return fail(system_error_text(error_number));
  }
  if (to.close() != 0) return fail(last_system_error());
  return ok();
}

// The entries of a folder in listing order, "." and ".." left out.
Result<std::vector<std::string>> entry_names(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    const int error_number = errno;
    ::close(fd);
    return fail(system_error_text(error_number));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  const int error_number = errno;
  ::closedir(stream);
  if (error_number != 0) return fail(system_error_text(error_number));
  return names;
}

}  // namespace

Status copy_file_verified(const fs::path& source, const fs::path& destination, std::string_view mismatch_text) {
  Q_TRY(copy_file_bytes(source, destination));
  auto source_digest = net::sha1_file_hex(source);
  if (!source_digest) return fail(std::move(source_digest.error()));
  auto copy_digest = net::sha1_file_hex(destination);
  if (!copy_digest) return fail(std::move(copy_digest.error()));
  if (*source_digest != *copy_digest) return fail(std::string(mismatch_text));
  return ok();
}

Status copy_tree_verified(const fs::path& source, const fs::path& destination) {
  if (::mkdir(destination.c_str(), 0777) != 0) return fail(last_system_error());
  auto names = entry_names(source);
  if (!names) return fail(std::move(names.error()));
  for (const auto& name : *names) {
    // The game's lock marker belongs to the save where it is open, not to a copy.
    if (name == "session.lock") continue;
    const fs::path from = source / name;
    struct stat own {};
    if (::lstat(from.c_str(), &own) != 0) return fail(last_system_error());
    if (S_ISLNK(own.st_mode)) return fail(kMovedSaveHasLink);
    if (S_ISDIR(own.st_mode)) {
      Q_TRY(copy_tree_verified(from, destination / name));
    } else if (S_ISREG(own.st_mode)) {
      Q_TRY(copy_file_verified(from, destination / name, kSaveCopyMismatch));
    } else {
      // A FIFO would block the copy for ever and a device would be read
      // without end, all while every other file operation waits.
      return fail(kMovedSaveHasSpecialFile);
    }
  }
  return ok();
}

}  // namespace quendari::worlds
