/*
 * Lower-cases UTF-8 by taking it through UTF-16, the form ICU's string case mapping works on, and
 * back again. Ill-formed input is replaced during the first conversion, so the mapping sees
 * well-formed text. If the mapping itself fails, the caller gets the input with its case kept and
 * its ill-formed parts replaced.
 */
#include "core/unicode_lower.hpp"

#include <unicode/ustring.h>

#include <vector>

#include "core/utf8.hpp"

namespace quendari {

namespace {

std::u16string to_utf16(std::string_view utf8) {
  // UTF-16 never needs more units than UTF-8 has bytes: four bytes become at most two units, and a
  // replaced part of one byte or more becomes one. The extra unit leaves room for a terminator.
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string to_utf8(const std::u16string& text) {
  // One UTF-16 unit takes at most three bytes; a surrogate pair is two units but only four bytes.
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(text.data()),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::u16string source = to_utf16(utf8);
  // Lower-casing can lengthen text (İ becomes i + combining dot): ask ICU for
  // the size when the first guess is short.
  std::u16string lowered(source.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                                  reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                                  "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU still reports the full length needed, so the second attempt fits.
      lowered.assign(static_cast<std::size_t>(length) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(status)) return utf8_lossy(utf8);
    lowered.resize(static_cast<std::size_t>(length));
    return to_utf8(lowered);
  }
  return utf8_lossy(utf8);
}

}  // namespace quendari
