/*
 * Re-encodes UTF-8 by decoding each character to its code point, splitting those above U+FFFF into
 * two surrogates and writing each UTF-16 unit separately. Input is made well-formed first, which
 * the decoding loop relies on: it reads continuation bytes without checking bounds.
 */
#include "formats/modified_utf8.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace quendari::formats {
namespace {

void put_unit(std::string& out, std::uint32_t unit) {
  // Zero is left out on purpose: it falls to the two-byte branch and becomes C0 80, so the output
  // never contains a NUL byte.
  if (unit >= 1 && unit <= 0x7F) {
    out.push_back(static_cast<char>(unit));
  } else if (unit <= 0x7FF) {
    out.push_back(static_cast<char>(0xC0 | unit >> 6));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | unit >> 12));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

}  // namespace

std::string to_modified_utf8(std::string_view utf8) {
  const std::string text = is_valid_utf8(utf8) ? std::string(utf8) : utf8_lossy(utf8);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    // U+1F600 leaves 0xF600, giving the units D83D and DE00, three bytes each.
    if (code >= 0x10000) {
      code -= 0x10000;
      put_unit(out, 0xD800 | code >> 10);
      put_unit(out, 0xDC00 | (code & 0x3FF));
    } else {
      put_unit(out, code);
    }
  }
  return out;
}

}  // namespace quendari::formats
