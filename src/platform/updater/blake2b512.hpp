#pragma once
// BLAKE2b with a 64-byte digest and no key, fed piece by piece: the hash a
// prehashed minisign signature covers. Verifying an update reads the whole
// package through it, so its speed is the verification's speed: on CPUs with
// AVX-512 (VL) a compression function using its 64-bit rotations is used,
// elsewhere libsodium's.
#include <sodium/crypto_generichash.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quendari::platform::updater {

class Blake2b512 {
 public:
  static bool avx512_available();

  // `avx512` asks for the AVX-512 path; it is taken only where available.
  explicit Blake2b512(bool avx512 = avx512_available());

  void update(std::string_view bytes);
  std::array<unsigned char, 64> finish();

 private:
  bool avx512_;
  crypto_generichash_state sodium_{};
  std::uint64_t h_[8]{};
  std::uint64_t counter_ = 0;  // bytes compressed so far; a package never nears 2^64
  unsigned char block_[128]{};
  std::size_t buffered_ = 0;
};

}  // namespace quendari::platform::updater
