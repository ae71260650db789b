/*
 * Hashes the bytes in one OpenSSL call and spells the 32-byte digest as 64 hex digits.
 */
#include "core/sha256_hex.hpp"

#include <openssl/evp.h>

namespace quendari {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Both halves are written even when zero, so 0x0F gives "0f".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xF]);
  }
  return text;
}

}  // namespace quendari
