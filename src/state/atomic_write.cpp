#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "state/atomic_write_faults.hpp"
#include "state/file_safety.hpp"

namespace quendari::state {

namespace fs = std::filesystem;

namespace {

std::atomic<AtomicWriteStep> fault_step{AtomicWriteStep::none};
std::atomic<int> fault_errno{0};

// Sets errno and answers true when a test asked this step to fail.
bool injected(AtomicWriteStep step) {
  if (fault_step.load() != step) return false;
  errno = fault_errno.load();
  return true;
}

// Closes the temporary file (if still open) and removes it, keeping the error
// text of the step that failed.
Status abandon(int fd, const fs::path& temp, int error_number) {
  if (fd >= 0) ::close(fd);
  ::unlink(temp.c_str());
  return fail(system_error_text(error_number));
}

// Answers 0 or the error number of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (injected(AtomicWriteStep::write)) return errno;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The rename is only durable once the folder's entry list reaches the disk.
// Some file systems refuse fsync on a folder; the new content is in place by
// then, so this step cannot fail the write.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void inject_atomic_write_fault(AtomicWriteStep step, int error_number) {
  fault_errno.store(error_number);
  fault_step.store(step);
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  return write_file_atomically(target, bytes, AtomicWriteOptions{});
}

Status write_private_file_atomically(const fs::path& target, std::string_view bytes) {
  return write_file_atomically(target, bytes, AtomicWriteOptions{.exact_mode = 0600});
}

Status write_file_atomically(const fs::path& target, std::string_view bytes, const AtomicWriteOptions& options) {
  if (target.empty() || !target.has_filename()) return fail("文件路径没有父目录");
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";

  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(system_error_text(ec.value()));

  const fs::path temp = parent / (".tolvaren-" + new_uuid_v4() + ".tmp");
  // O_EXCL|O_NOFOLLOW: never reuse or follow whatever already has this name.
  const int fd = injected(AtomicWriteStep::create_temp)
                     ? -1
                     : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              options.exact_mode.value_or(0666));
  if (fd < 0) return fail(last_system_error());

  // A replaced file keeps its permission bits, as a replace in place would;
  // never set-ID or sticky bits, which a file reached through a link could
  // otherwise lend to whatever is written here.
  struct stat existing {};
  if (options.exact_mode) {
    // Set the bits exactly, whatever the umask made of the creation mode.
    if (::fchmod(fd, *options.exact_mode & 07777) != 0) return abandon(fd, temp, errno);
  } else if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (options.replace && ::fchmod(fd, existing.st_mode & 0777) != 0) return abandon(fd, temp, errno);
  } else if (options.new_file_mode && ::fchmod(fd, *options.new_file_mode & 07777) != 0) {
    return abandon(fd, temp, errno);
  }

  if (const int error_number = write_all(fd, bytes)) return abandon(fd, temp, error_number);
  if (injected(AtomicWriteStep::flush) || ::fsync(fd) != 0) return abandon(fd, temp, errno);
  if (::close(fd) != 0) return abandon(-1, temp, errno);

  if (injected(AtomicWriteStep::rename)) return abandon(-1, temp, errno);
  const int renamed = options.replace ? ::rename(temp.c_str(), target.c_str())
                                      : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) return abandon(-1, temp, errno);
  sync_directory(parent);
  return ok();
}

}  // namespace quendari::state
