/*
 * Trims white space by moving two byte offsets inward over whole characters, and answers two
 * yes-or-no questions through one shared forward scan. ICU's macros do the decoding and yield a
 * negative value for an ill-formed sequence. The trimmed result is a view into the caller's text,
 * so it must not outlive that text.
 */
#include "core/unicode_trim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quendari {

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Inputs here are short texts typed by the user; ICU indexes with 32 bits.
  if (text.size() > 0x7fffffff) return text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());

  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    // A negative value has to stop the loop before the property lookup, which keeps invalid bytes
    // in the result.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  // For text of three spaces, begin is already 3 here, so this loop is skipped and the view is
  // empty.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    // Passing begin as the lower limit keeps the backward step out of the part already trimmed.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

// Calls `hit` for each character of valid UTF-8 until it answers true.
template <class Hit>
bool any_character(std::string_view text, Hit hit) {
  if (text.size() > 0x7fffffff) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // Ill-formed sequences are stepped over, so hit receives real code points only.
    if (c >= 0 && hit(c)) return true;
  }
  return false;
}

}  // namespace

bool contains_unicode_whitespace(std::string_view text) {
  return any_character(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

bool contains_control_character(std::string_view text) {
  return any_character(text, [](UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
}

}  // namespace quendari
