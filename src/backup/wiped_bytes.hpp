/*
 * A fixed-size buffer that each holder overwrites on destruction, so every copy clears its own
 * storage.
 */
#pragma once
// Key material that is wiped from memory when its holder goes.
#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace quendari::backup {

template <std::size_t N>
struct WipedBytes {
  std::array<unsigned char, N> bytes{};

  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = default;
  WipedBytes& operator=(const WipedBytes&) = default;
  // The optimizer may drop a plain memset on dying storage, but not OPENSSL_cleanse.
  ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

  unsigned char* data() { return bytes.data(); }
  const unsigned char* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
  // Borrows the bytes, so it must not outlive this object.
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), N}; }
  bool operator==(const WipedBytes&) const = default;
};

using Key32 = WipedBytes<32>;

}  // namespace quendari::backup
