/*
 * Runs OpenSSL's one-shot digest over the bytes and spells the result as hex; SHA-1 and SHA-256
 * share one helper and differ only in the algorithm passed.
 */
#include "core/digest_hex.hpp"

#include <openssl/evp.h>

namespace quendari {
namespace {

std::string digest_hex(std::string_view bytes, const EVP_MD* algorithm) {
  // Sized for OpenSSL's largest digest; length receives the bytes really used, 20 for SHA-1 and 32
  // for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
  return hex_text(digest, length);
}

}  // namespace

std::string hex_text(const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: 0xA7 gives "a7".
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0xF]);
  }
  return text;
}

std::string sha1_hex(std::string_view bytes) { return digest_hex(bytes, EVP_sha1()); }

std::string sha256_hex(std::string_view bytes) { return digest_hex(bytes, EVP_sha256()); }

}  // namespace quendari
