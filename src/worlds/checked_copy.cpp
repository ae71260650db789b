/*
 * Copies one file block by block into a newly created target and removes that target again if a
 * step fails. copy_file_checked_at() creates the target and owns the clean-up, while copy_into()
 * opens the source, notes its length and loops over copy_block(), polling for cancellation before
 * each block. Success needs the copied total to equal the noted length, and then the flush, if
 * asked for, and both closes to succeed.
 */
#include "worlds/checked_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "core/system_error.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {
namespace {

#ifdef QUENDARI_TEST_HOOKS
std::mutex hook_mutex;
std::function<void(std::uint64_t)> block_hook;

// The hook is copied under the lock and called after it is released, so a hook may replace itself
// without a deadlock.
void after_block(std::uint64_t copied) {
  std::function<void(std::uint64_t)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = block_hook;
  }
  if (hook) hook(copied);
}
std::atomic<bool> kernel_copy_off{false};
bool in_kernel_copy_off() { return kernel_copy_off.load(); }
#else
void after_block(std::uint64_t) {}
bool in_kernel_copy_off() { return false; }
#endif

// Sole owner of a descriptor; copying is disabled because two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Closing can report a failed delayed write; it counts as one.
  Status close() {
    if (fd_ < 0) return ok();
    const int rc = ::close(fd_);
    // Forgotten before the result is looked at, so a second close() or the destructor does
    // nothing. After EINTR Linux has already released the descriptor, and a retry could close one
    // that was opened since.
    fd_ = -1;
    if (rc != 0 && errno != EINTR) return fail(last_system_error());
    return ok();
  }

 private:
  int fd_;
};

// write() may take fewer bytes than offered, so the loop goes on with the rest until nothing is
// left.
Status write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return ok();
}

// Copies the next block inside the kernel, or through `buffer` once the
// kernel cannot copy between these two files. Both ways move the two file
// offsets alike, so the fall-back may take over at any block. 0 is the end.
Result<std::size_t> copy_block(int in, int out, std::unique_ptr<char[]>& buffer) {
  // The buffer doubles as the mode: while it is null the kernel copy is tried, and once it exists
  // later blocks go straight to read and write.
  while (!buffer) {
    const ssize_t put = ::copy_file_range(in, nullptr, out, nullptr, kCopyBlock, 0);
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno == EINTR) continue;
    // These four codes mean that the call does not work for this pair of files; other errors are
    // real failures and end the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return fail(last_system_error());
    }
    buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  }
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kCopyBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_system_error());
    Q_TRY(write_all(out, buffer.get(), static_cast<std::size_t>(got)));
    return static_cast<std::size_t>(got);
  }
}

Status copy_into(int out, int source_dir, const char* source, const runtime::CancelFlag& cancel, CopyFlush flush) {
  // O_NONBLOCK keeps the open from hanging when the name turns out to be a pipe without a writer.
  Fd in(::openat(source_dir, source, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return fail(last_system_error());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(last_system_error());
  // The length at the start is the reference for noticing a source that grows or shrinks during
  // the copy.
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length > kCopyMaxBytes) return fail(kCopySourceTooLarge);
  std::unique_ptr<char[]> buffer;
  if (in_kernel_copy_off()) buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  std::uint64_t total = 0;
  for (;;) {
    Q_TRY(ensure_not_cancelled(cancel));
    // Reading on at the expected end is what notices a source that grew.
    auto got = copy_block(in.get(), out, buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    total += *got;
    if (total > length) return fail(kCopySourceGrew);
    after_block(total);
  }
  if (total != length) return fail(kCopySourceShrank);
  // Flushed after the length check, so a copy that is about to be removed is not forced to disk
  // first.
  if (flush == CopyFlush::each_file && ::fsync(out) != 0) return fail(last_system_error());
  return in.close();
}

}  // namespace

Status copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                         const runtime::CancelFlag& cancel, CopyFlush flush) {
  return copy_file_checked_at(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), cancel, flush);
}

Status copy_file_checked_at(int source_dir, const char* source, int target_dir, const char* target,
                            const runtime::CancelFlag& cancel, CopyFlush flush) {
  // O_EXCL makes an existing name fail here, and returning at once keeps that file away from the
  // removal below.
  Fd out(::openat(target_dir, target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return fail(last_system_error());
  auto copied = copy_into(out.get(), source_dir, source, cancel, flush);
  // The target is closed explicitly because a delayed write error must turn the copy into a
  // failure; the destructor would drop it.
  if (copied) copied = out.close();
  if (!copied) {
    (void)out.close();
    ::unlinkat(target_dir, target, 0);
  }
  return copied;
}

#ifdef QUENDARI_TEST_HOOKS
void set_in_kernel_copy(bool allowed) { kernel_copy_off = !allowed; }

void set_copy_block_hook(std::function<void(std::uint64_t)> hook) {
  std::lock_guard lock(hook_mutex);
  block_hook = std::move(hook);
}
#endif

}  // namespace quendari::worlds
