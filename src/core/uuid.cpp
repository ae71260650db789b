/*
 * Draws random bytes from OpenSSL and shapes sixteen of them into a UUID. A failing random source
 * throws, so weak or zeroed bytes are never returned.
 */
#include "core/uuid.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include <fmt/format.h>

namespace quendari {

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("random source failed");
  return bytes;
}

std::string new_uuid_v4() {
  std::string b = random_bytes(16);
  auto u = [&](int i) { return static_cast<unsigned char>(b[i]); };
  // The high half of byte 6 carries the version: 0xAB becomes 0x4B.
  b[6] = static_cast<char>((u(6) & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, the variant: 0xFF becomes 0xBF.
  b[8] = static_cast<char>((u(8) & 0x3F) | 0x80);
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", u(i));
  }
  return hex;
}

}  // namespace quendari
