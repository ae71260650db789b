/*
 * Walks a UTF-8 name one character at a time, dropping what a file name cannot hold until enough
 * characters are kept, then trims the result and falls back to the default name if nothing is
 * left.
 */
#include "import/pack_name.hpp"

#include <algorithm>

#include "core/unicode_trim.hpp"

namespace quendari::import {
namespace {

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// U+0000..U+001F and U+007F..U+009F.
bool is_control(std::string_view character) {
  const auto b0 = static_cast<unsigned char>(character[0]);
  if (b0 < 0x20 || b0 == 0x7F) return true;
  return character.size() == 2 && b0 == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

std::string sanitize_pack_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size() && count < kPackNameMaxChars;) {
    // The min keeps a sequence cut off at the end of the name within its bounds.
    const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(name[i])), name.size() - i);
    const auto character = name.substr(i, n);
    i += n;
    if (is_control(character) || (n == 1 && std::string_view("/\\:*?\"<>|").find(character[0]) != std::string_view::npos))
      continue;
    kept += character;
    ++count;
  }
  // Trimming follows the limit, so outer spaces use up places: two spaces and 48 letters give 46
  // letters.
  std::string trimmed(trim_unicode_whitespace(kept));
  return trimmed.empty() ? std::string(kDefaultPackName) : trimmed;
}

}  // namespace quendari::import
