#include "worlds/checked_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void after_block(std::uint64_t copied) {
  std::function<void(std::uint64_t)> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = block_hook;
  }
  if (hook) hook(copied);
}
#else
void after_block(std::uint64_t) {}
#endif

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
    fd_ = -1;
    if (rc != 0 && errno != EINTR) return fail(last_system_error());
    return ok();
  }

 private:
  int fd_;
};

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

Status copy_into(int out, const std::filesystem::path& source, const runtime::CancelFlag& cancel, CopyFlush flush) {
  Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return fail(last_system_error());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(last_system_error());
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length > kCopyMaxBytes) return fail(kCopySourceTooLarge);
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  std::uint64_t total = 0;
  for (;;) {
    Q_TRY(ensure_not_cancelled(cancel));
    const ssize_t got = ::read(in.get(), buffer.get(), kCopyBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > length) return fail(kCopySourceGrew);
    Q_TRY(write_all(out, buffer.get(), static_cast<std::size_t>(got)));
    after_block(total);
  }
  if (total != length) return fail(kCopySourceShrank);
  if (flush == CopyFlush::each_file && ::fsync(out) != 0) return fail(last_system_error());
  return in.close();
}

}  // namespace

Status copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                         const runtime::CancelFlag& cancel, CopyFlush flush) {
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return fail(last_system_error());
  auto copied = copy_into(out.get(), source, cancel, flush);
  if (copied) copied = out.close();
  if (!copied) {
    (void)out.close();
    ::unlink(target.c_str());
  }
  return copied;
}

#ifdef QUENDARI_TEST_HOOKS
void set_copy_block_hook(std::function<void(std::uint64_t)> hook) {
  std::lock_guard lock(hook_mutex);
  block_hook = std::move(hook);
}
#endif

}  // namespace quendari::worlds
