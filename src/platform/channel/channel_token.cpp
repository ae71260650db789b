#include "platform/channel/channel_token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <openssl/crypto.h>

#include "core/base64.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"

namespace quendari::platform {

Result<std::string> new_channel_token() {
  try {
    return base64url_encode_unpadded(random_bytes(32));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Status write_channel_token(const std::filesystem::path& folder, std::string_view token) {
  const auto path = folder / channel_token_file_name;
  // A fresh file every run: an old one (or a link planted there) is removed,
  // and O_EXCL|O_NOFOLLOW refuses anything that appears in between.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_system_error());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_system_error());
  Status result = ok();
  // The umask can only narrow 0600; set it exactly so the owner can read it back.
  if (::fchmod(fd, 0600) != 0) result = fail(last_system_error());
  std::string_view rest = token;
  while (result && !rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = fail(last_system_error());
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (result && ::fsync(fd) != 0) result = fail(last_system_error());
  if (::close(fd) != 0 && result) result = fail(last_system_error());
  if (!result) ::unlink(path.c_str());
  return result;
}

bool tokens_equal(std::string_view expected, std::string_view given) {
  // The length is no secret (always 43 characters); the content is.
  if (expected.size() != given.size() || expected.empty()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace quendari::platform
