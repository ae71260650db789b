/*
 * Hashes the prefixed name with MD5, then stamps the version and variant bits over the digest
 * before writing it as hex.
 */
#include "core/offline_uuid.hpp"

#include <openssl/evp.h>

#include <array>

namespace quendari {

std::string offline_uuid(std::string_view name) {
  std::string input = "OfflinePlayer:";
  input += name;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // MD5 comes with OpenSSL's default provider, which the launcher always loads.
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr);
  // The high half becomes the version, 3: 0xB6 turns into 0x36.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x30);
  // The top two bits become 10, so this byte's first digit is 8, 9, a or b.
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::size_t i = 0; i < 16; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace quendari
