/*
 * Validates, repairs, cuts and measures UTF-8. Validation, lossy decoding and UTF-16 measuring all
 * walk the text with one sequence decoder, so they agree on what is well formed. Cutting and
 * counting look only at continuation bits and therefore rely on text that is already valid.
 */
#include "core/utf8.hpp"

#include <cstdint>

namespace quendari {
namespace {

// Length of the well-formed sequence starting at bytes[i], or the length of
// its maximal ill-formed prefix as a negative number (at least 1 byte).
int sequence_at(std::string_view bytes, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(bytes[i]);
  if (b0 < 0x80) return 1;
  int need;
  // Only the second byte ever has a narrower range; it rules out overlong forms after E0 and F0,
  // surrogates after ED, and values beyond U+10FFFF after F4.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // The negative result counts the bytes accepted so far: E2 82 at the end fails at k = 2 and
    // gives -2, so both bytes share one replacement.
    if (i + k >= bytes.size()) return -k;
    const auto b = static_cast<std::uint8_t>(bytes[i + k]);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return -k;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    int n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      // The failing byte is not skipped, because it may start a sequence of its own, as x does in
      // E2 82 x.
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; seen < count && i < text.size(); ++seen) {
    // Steps over the lead byte, then its continuation bytes, so the cut never splits a character:
    // three characters of "a中🔑b" end at 1 + 3 + 4 = 8 bytes.
    ++i;
    while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

std::size_t utf8_scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<std::size_t> utf16_length(std::string_view bytes) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    int n = sequence_at(bytes, i);
    if (n < 0) return std::nullopt;
    // Four-byte sequences encode code points above U+FFFF, which need a surrogate pair.
    units += n == 4 ? 2 : 1;
    i += static_cast<std::size_t>(n);
  }
  return units;
}

}  // namespace quendari
