/*
 * Reads at most the last kLogTailBytes of a regular file and returns them as JSON with secrets
 * redacted. The file is opened first and then examined through the same descriptor, so the checks
 * apply to the very file that is read.
 */
#include "content/log_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/held_secrets.hpp"
#include "core/system_error.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::content {
Result<nlohmann::json> read_log_tail(const std::filesystem::path& path, std::string_view label,
                                     const std::vector<std::string>& secrets) {
  // No link is followed and a FIFO never blocks the open; the game may be
  // writing the file meanwhile, which a plain read tolerates.
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return fail(kLogUnreadable);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(last_system_error());
  if (!S_ISREG(info.st_mode)) return fail(kLogUnreadable);

  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A file of 20000 bytes is read from offset 11808 and marked tail_only; one of 10000 starts at
  // 1808 but still counts as whole.
  const off_t from = size > kLogTailBytes ? static_cast<off_t>(size - kLogTailBytes) : 0;
  if (::lseek(file.get(), from, SEEK_SET) < 0) return fail(last_system_error());
  std::string bytes(kLogTailBytes, '\0');
  std::size_t got = 0;
  // A read may return less than asked, so it repeats until the buffer is full or the file ends.
  // Text appended meanwhile cannot push the result past the buffer.
  while (got < bytes.size()) {
    const auto n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);

  nlohmann::json modified = nullptr;
  // A time before 1970 stays null, since the unsigned cast would turn it into a huge number.
  if (info.st_mtim.tv_sec >= 0) modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  return nlohmann::json{{"file", label},
                        {"text", ai_chat::redact_secrets(bytes, secrets)},
                        {"modified", std::move(modified)},
                        {"tail_only", size > kLogTailOnlyAbove}};
}

}  // namespace quendari::content
