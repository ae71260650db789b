#include "platform/updater/blake2b512.hpp"

#include <sodium/core.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quendari::platform::updater {
namespace {

constexpr std::uint64_t kIv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                  0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                  0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

#if defined(__x86_64__)
constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// The state is four rows of four words; one vector per row runs the four G
// functions of a step side by side. For each round, `columns` gathers the
// message words of the column step (first the words added before the 32/24
// rotations, then those before 16/63) and `diagonals` those of the diagonal
// step. The diagonal step rotates rows a, c and d rather than b: b is the last
// row a step finishes, so it is never kept waiting for a permutation. Lane j
// of that step is then the diagonal that starts at column j - 1.
struct RoundWords {
  alignas(64) std::int64_t columns[8];
  alignas(64) std::int64_t diagonals[8];
};

constexpr std::array<RoundWords, 12> round_words() {
  std::array<RoundWords, 12> rounds{};
  for (int r = 0; r < 12; ++r) {
    for (int lane = 0; lane < 4; ++lane) {
      const int diagonal = (lane + 3) % 4;
      rounds[r].columns[lane] = kSigma[r][2 * lane];
      rounds[r].columns[4 + lane] = kSigma[r][2 * lane + 1];
      rounds[r].diagonals[lane] = kSigma[r][8 + 2 * diagonal];
      rounds[r].diagonals[4 + lane] = kSigma[r][8 + 2 * diagonal + 1];
    }
  }
  return rounds;
}

constexpr auto kRoundWords = round_words();

#define Q_AVX512 __attribute__((target("avx512f,avx512vl")))

// The zeroing forms: the plain extract and cast fill with an undefined value
// that trips GCC 12's uninitialized-value warning.
Q_AVX512 inline __m256i low_half(__m512i words) { return _mm512_maskz_extracti64x4_epi64(0xff, words, 0); }
Q_AVX512 inline __m256i high_half(__m512i words) { return _mm512_maskz_extracti64x4_epi64(0xff, words, 1); }

// Half of a G step on all four lanes. `word` is added to a first, so that
// only one addition waits for b, the row that finished last; the empty asm
// keeps the compiler from reassociating that into (b + word) + a.
// The rotations are template arguments: the instruction takes them as
// immediates, which a function argument is not in an unoptimised build.
template <int kRotateD, int kRotateB>
Q_AVX512 inline void mix(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i word) {
  __m256i a_and_word = _mm256_add_epi64(a, word);
  __asm__("" : "+v"(a_and_word));
  a = _mm256_add_epi64(a_and_word, b);
  d = _mm256_ror_epi64(_mm256_xor_si256(d, a), kRotateD);
  c = _mm256_add_epi64(c, d);
  b = _mm256_ror_epi64(_mm256_xor_si256(b, c), kRotateB);
}

Q_AVX512 void compress_avx512(std::uint64_t h[8], const unsigned char* block, std::uint64_t counter, bool last) {
  const __m512i low_words = _mm512_loadu_si512(block);
  const __m512i high_words = _mm512_loadu_si512(block + 64);
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + 4));
  __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kIv));
  __m256i d = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(kIv + 4)),
                               _mm256_set_epi64x(0, last ? -1 : 0, 0, static_cast<long long>(counter)));
  const __m256i first_a = a, first_b = b;
#pragma GCC unroll 12
  for (const auto& round : kRoundWords) {
    const __m512i columns = _mm512_permutex2var_epi64(low_words, _mm512_load_si512(round.columns), high_words);
    const __m512i diagonals = _mm512_permutex2var_epi64(low_words, _mm512_load_si512(round.diagonals), high_words);
    mix<32, 24>(a, b, c, d, low_half(columns));
    mix<16, 63>(a, b, c, d, high_half(columns));
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(2, 1, 0, 3));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 3, 2, 1));
    mix<32, 24>(a, b, c, d, low_half(diagonals));
    mix<16, 63>(a, b, c, d, high_half(diagonals));
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 3, 2, 1));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), _mm256_xor_si256(first_a, _mm256_xor_si256(a, c)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + 4), _mm256_xor_si256(first_b, _mm256_xor_si256(b, d)));
}
#endif

}  // namespace

bool Blake2b512::avx512_available() {
#if defined(__x86_64__)
  // libgcc also checks that the system saves the AVX-512 registers.
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return available;
#else
  return false;
#endif
}

Blake2b512::Blake2b512(bool avx512) : avx512_(avx512 && avx512_available()) {
  if (!avx512_) {
    // sodium_init picks libsodium's fastest implementation for this CPU; where
    // it fails the portable one stays, which gives the same digest.
    [[maybe_unused]] const int picked = sodium_init();
    crypto_generichash_init(&sodium_, nullptr, 0, 64);
    return;
  }
  std::memcpy(h_, kIv, sizeof h_);
  h_[0] ^= 0x01010000ULL ^ 64;  // digest length 64, no key, fanout and depth 1
}

void Blake2b512::update(std::string_view bytes) {
  auto in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  if (!avx512_) {
    crypto_generichash_update(&sodium_, in, size);
    return;
  }
#if defined(__x86_64__)
  // The last block is compressed differently, so a full block waits in
  // block_ until more bytes show it was not the last.
  if (buffered_ + size <= sizeof block_) {
    if (size > 0) std::memcpy(block_ + buffered_, in, size);
    buffered_ += size;
    return;
  }
  if (buffered_ > 0) {
    const std::size_t fill = sizeof block_ - buffered_;
    std::memcpy(block_ + buffered_, in, fill);
    in += fill;
    size -= fill;
    counter_ += sizeof block_;
    compress_avx512(h_, block_, counter_, false);
  }
  for (; size > sizeof block_; in += sizeof block_, size -= sizeof block_) {
    counter_ += sizeof block_;
    compress_avx512(h_, in, counter_, false);
  }
  std::memcpy(block_, in, size);
  buffered_ = size;
#endif
}

std::array<unsigned char, 64> Blake2b512::finish() {
  std::array<unsigned char, 64> digest{};
  if (!avx512_) {
    crypto_generichash_final(&sodium_, digest.data(), digest.size());
    return digest;
  }
#if defined(__x86_64__)
  std::memset(block_ + buffered_, 0, sizeof block_ - buffered_);
  counter_ += buffered_;
  compress_avx512(h_, block_, counter_, true);
  std::memcpy(digest.data(), h_, digest.size());  // little-endian words, as on x86-64
#endif
  return digest;
}

}  // namespace quendari::platform::updater
