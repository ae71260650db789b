/*
 * Computes SHA-1 and SHA-256 digests over OpenSSL, either piece by piece through DigestStream or
 * for a whole file through sha1_file_hex, which feeds a Sha1Stream block by block. A stream is
 * started by its constructor, takes updates in the order of the content and is ended by hex.
 */
#include "net/file_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/evp.h>

#include "core/digest_hex.hpp"
#include "core/system_error.hpp"

namespace quendari::net {

namespace {

// Fetched once: looking the algorithm up on every start takes the library's
// provider locks, which thousands of small files hashed at once contend for.
const EVP_MD* fetched_algorithm(DigestStream::Algorithm algorithm) {
  static const EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // If the fetch gave nothing, the library's built-in algorithm object is used instead.
  if (algorithm == DigestStream::Algorithm::sha1) return sha1 != nullptr ? sha1 : EVP_sha1();
  return sha256 != nullptr ? sha256 : EVP_sha256();
}

}  // namespace

DigestStream::DigestStream(Algorithm algorithm) : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), fetched_algorithm(algorithm), nullptr);
}

DigestStream::~DigestStream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void DigestStream::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

// Finalising closes the context, so call this once, after the last update.
std::string DigestStream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
  return hex_text(digest, length);
}

Result<std::string> sha1_file_hex(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  Sha1Stream sha1;
  constexpr std::size_t kBlock = 65536;
  const std::unique_ptr<char[]> block(new char[kBlock]);  // no zero-filling: most files are far smaller
  for (;;) {
    ssize_t n = ::read(fd, block.get(), kBlock);
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so the same read is tried again.
      if (errno == EINTR) continue;
      // The text is taken before close, which may overwrite errno.
      auto text = last_system_error();
      ::close(fd);
      return fail(text);
    }
    if (n == 0) break;
    sha1.update(std::string_view(block.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return sha1.hex();
}

}  // namespace quendari::net
