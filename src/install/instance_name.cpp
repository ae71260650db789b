/*
 * Checks a proposed instance name and trims it for storage. Validity is tested first because the
 * decoder reads continuation bytes without a bounds check.
 */
#include "install/instance_name.hpp"

#include "core/utf8.hpp"
#include "core/unicode_trim.hpp"

namespace quendari::install {
namespace {

// Decodes one scalar value of valid UTF-8 at `i`, advancing `i`.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // Keeps the lead byte's payload bits: 世 is E4 B8 96, so the length is 3, the mask 0x0F leaves 4,
  // and two rounds give 0x138, then 0x4E16.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return value;
}

}  // namespace

Status validate_instance_name(std::string_view name) {
  if (!is_valid_utf8(name) || trimmed_instance_name(name).empty()) return fail(kInstanceNameInvalid);
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = next_scalar(name, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return fail(kInstanceNameInvalid);
    // Counts the untrimmed name: 59 letters and two spaces make 61 and fail.
    if (++count > kInstanceNameMaxChars) return fail(kInstanceNameInvalid);
  }
  return ok();
}

std::string_view trimmed_instance_name(std::string_view name) { return trim_unicode_whitespace(name); }

}  // namespace quendari::install
