/*
 * Makes room tokens, decodes a token to its 32-byte key, and computes and compares the HMAC proofs
 * made with that key.
 */
#include "multiplayer/p2p_key.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "core/digest_hex.hpp"
#include "core/uuid.hpp"

namespace quendari::multiplayer {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The token must be exactly 64 digits, and one bad digit fails the whole token, so a partly filled
// key is never returned.
Result<P2pKey> p2p_key(std::string_view token) {
  if (token.size() % 2 != 0 || token.size() != 2 * P2pKey{}.size()) return fail(kP2pKeyInvalid);
  P2pKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_value(token[2 * i]);
    const int low = hex_value(token[2 * i + 1]);
    if (high < 0 || low < 0) return fail(kP2pKeyInvalid);
    // Two digits make one byte: "7f" gives 7 * 16 + 15 = 127.
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

std::string uuid_v4_bytes() {
  std::string bytes = random_bytes(16);
  // Sets the version nibble to 4 and, in byte 8, the variant bits to 10: 0xAB becomes 0x4B here,
  // 0xFF becomes 0xBF there.
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  return bytes;
}

// Each UUID has 6 fixed bits, so 244 of the token's 256 bits are random.
std::string new_room_token() {
  const std::string bytes = uuid_v4_bytes() + uuid_v4_bytes();
  return hex_text(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

P2pProof handshake_proof(const P2pKey& key, std::string_view bytes) {
  P2pProof proof{};
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
            bytes.size(), proof.data(), &size) ||
      size != proof.size())
    throw std::runtime_error("HMAC-SHA-256 failed");
  return proof;
}

// The length is checked first because CRYPTO_memcmp reads expected.size() bytes from both buffers.
bool same_proof(const P2pProof& expected, std::string_view received) {
  return received.size() == expected.size() && CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

}  // namespace quendari::multiplayer
