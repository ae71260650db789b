/*
 * Compares the streaming hash with a published digest and with libsodium's one-shot function, on
 * each implementation this CPU can run. digest_in_pieces() feeds the class in chosen piece sizes,
 * sodium_digest() supplies the reference, and hex() makes a mismatch readable.
 */
#include "platform/updater/blake2b512.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace quendari::platform::updater {
namespace {

std::string hex(const std::array<unsigned char, 64>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::array<unsigned char, 64> sodium_digest(std::string_view bytes) {
  std::array<unsigned char, 64> digest{};
  // The null key of length 0 selects the unkeyed hash, matching what the class computes.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return digest;
}

std::array<unsigned char, 64> digest_in_pieces(bool avx512, std::string_view bytes, std::size_t piece) {
  Blake2b512 hash(avx512);
  // substr shortens the last piece by itself: 257 bytes in pieces of 128 arrive as 128, 128 and 1.
  // Empty input makes no update() call, so finish() runs on a fresh object.
  for (std::size_t at = 0; at < bytes.size(); at += piece) hash.update(bytes.substr(at, piece));
  return hash.finish();
}

// Both paths where this CPU has AVX-512; the library's alone elsewhere.
std::vector<bool> paths() {
  return Blake2b512::avx512_available() ? std::vector<bool>{true, false} : std::vector<bool>{false};
}

TEST(Blake2b512, KnownAnswerForAbc) {
  for (bool avx512 : paths()) {
    Blake2b512 hash(avx512);
    hash.update("abc");
    EXPECT_EQ(hex(hash.finish()),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923")
        << "avx512 " << avx512;
  }
}

// Block edges and piece edges are where a streaming hash goes wrong: the last
// full block must wait for the final flag, and pieces split blocks anywhere.
TEST(Blake2b512, MatchesTheLibraryAcrossBlockAndPieceEdges) {
  // sodium_init returns 1 when an earlier call already did the work, so only a negative result is
  // a failure.
  ASSERT_GE(sodium_init(), 0);
  std::string bytes(70'000, '\0');
  // Random content makes a misplaced or repeated block change the digest, which uniform bytes
  // could hide.
  randombytes_buf(bytes.data(), bytes.size());
  const std::size_t sizes[] = {0, 1, 127, 128, 129, 255, 256, 257, 1'000, 65'536, 65'539, 70'000};
  const std::size_t pieces[] = {1, 7, 127, 128, 129, 200, 65'536, 100'000};
  for (bool avx512 : paths()) {
    for (std::size_t size : sizes) {
      const auto input = std::string_view(bytes).substr(0, size);
      const auto expected = hex(sodium_digest(input));
      // For example, 257 bytes in pieces of 200 on the AVX-512 path: the first call compresses 128
      // and keeps 72, the second fills the block with 56 more, compresses it and keeps 1 for
      // finish().
      for (std::size_t piece : pieces) {
        if (size > 2'000 && piece < 100) continue;  // the small pieces are covered by the small sizes
        EXPECT_EQ(hex(digest_in_pieces(avx512, input, piece)), expected)
            << "avx512 " << avx512 << ", size " << size << ", piece " << piece;
      }
    }
  }
}

TEST(Blake2b512, EmptyPiecesChangeNothing) {
  for (bool avx512 : paths()) {
    Blake2b512 hash(avx512);
    hash.update("");
    hash.update(std::string(128, 'x'));
    // The block is exactly full here; an empty piece must not cause it to be compressed as if more
    // data followed.
    hash.update("");
    EXPECT_EQ(hex(hash.finish()), hex(sodium_digest(std::string(128, 'x')))) << "avx512 " << avx512;
  }
}

}  // namespace
}  // namespace quendari::platform::updater
