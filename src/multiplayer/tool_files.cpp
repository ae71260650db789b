/*
 * Checks of the tool's folders and files on disk that do not follow a link at the path they are
 * given. A release counts as installed when its folder is an ordinary one and each pinned member
 * matches in type, size and SHA-256.
 */
#include "multiplayer/tool_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include "core/digest_hex.hpp"
#include "core/system_error.hpp"

namespace quendari::multiplayer {
namespace {

constexpr std::size_t kDigestBlock = 32 * 1024;

}  // namespace

Status ensure_plain_dir(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes a link itself, so a link to a folder fails the folder test below. Only a
  // missing entry leads to mkdir, which needs the parent to exist; callers go down level by level.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(system_error_text(errno));
    if (::mkdir(path.c_str(), 0755) != 0) return fail(system_error_text(errno));
    return ok();
  }
  if (!S_ISDIR(st.st_mode)) return fail(kToolDirNotPlain);
  return ok();
}

bool file_matches_pin(const std::filesystem::path& path, const PinnedFile& pin) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO from blocking it. Type
  // and size are then read from the descriptor, so they belong to the very file that is hashed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool matches = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == pin.size;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  matches = matches && context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  std::uint64_t read_total = 0;
  std::string block(kDigestBlock, '\0');
  while (matches) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) matches = false;
    if (n <= 0) break;
    // Counted because the file can grow or shrink after fstat; the total must still equal the
    // pinned size.
    read_total += static_cast<std::uint64_t>(n);
    matches = EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(n)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  matches = matches && read_total == pin.size && EVP_DigestFinal_ex(context, digest, &length) == 1;
  if (context) EVP_MD_CTX_free(context);
  ::close(fd);
  return matches && hex_text(digest, length) == pin.sha256;
}

bool terracotta_installed(const std::filesystem::path& dir, const TerracottaRelease& release) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Further files in the folder, such as the notices, do not affect the answer.
  for (const auto& member : release.members)
    if (!file_matches_pin(dir / member.name, member)) return false;
  return true;
}

}  // namespace quendari::multiplayer
