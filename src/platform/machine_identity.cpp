/*
 * Reads the identity files below a given root and, in a second entry point, bounds how long a
 * caller waits for such a read. Every file goes through one helper that accepts only small regular
 * files and returns their text unchanged. The bounded variant runs the read on a blocking worker,
 * and the two sides meet in a shared block guarded by a mutex.
 */
#include "platform/machine_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/system_error.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::platform {
namespace {

// Identity files are a few bytes; anything larger is not one.
constexpr std::size_t kMaxIdentityBytes = 4096;

// Reads a small regular file; FIFOs and devices are refused so a planted
// special file cannot block or flood the read.
Result<std::string> read_identity_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
  // below is reached.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(last_system_error());
  struct stat st {};
  // The check runs on the open descriptor, so it concerns the very file that is read afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close, which may change errno.
      std::string error = last_system_error();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk: 4096 bytes still pass, 4097 fail, and the text never grows beyond
    // 4096 + 512.
    if (text.size() > kMaxIdentityBytes) {
      ::close(fd);
      return fail("identity file too large");
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

Result<MachineIdentity> read_machine_identity(const std::filesystem::path& root) {
  const auto dmi = root / "sys/class/dmi/id";
  // Success means the file could be read, even if it is empty; only a failed read leads on to the
  // machine id.
  if (auto uuid = read_identity_file(dmi / "product_uuid")) {
    auto serial = read_identity_file(dmi / "product_serial");
    return MachineIdentity{std::move(*uuid), serial ? std::move(*serial) : std::string()};
  }
  auto machine_id = read_identity_file(root / "etc/machine-id");
  if (!machine_id) return fail(machine_id.error());
  return MachineIdentity{std::move(*machine_id), std::string()};
}

Result<MachineIdentity> read_machine_identity_within(std::chrono::milliseconds limit,
                                                     std::function<Result<MachineIdentity>()> read) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<MachineIdentity>> result;
  };
  // Worker and caller both own the block, so a worker that finishes after the timeout still has a
  // live mutex and result to write to.
  auto shared = std::make_shared<Shared>();
  runtime::spawn_blocking([shared, read = std::move(read)] {
    // Stays in place when `read` throws, so the caller gets an error at once instead of waiting
    // out the limit.
    Result<MachineIdentity> result = fail("identity read failed");
    try {
      result = read();
    } catch (...) {
    }
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->done.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // The predicate also covers a worker that finished before the wait began, whose notification
  // nobody heard.
  if (!shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); }))
    return fail("identity read timed out");
  return std::move(*shared->result);
}

}  // namespace quendari::platform
