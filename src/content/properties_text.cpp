#include "content/properties_text.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "content/option_files.hpp"

namespace quendari::content {

namespace {

// Code points of valid UTF-8 (settings text is checked when read; a stray
// byte is taken as U+FFFD).
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length; 0x80 to 0xBF can only continue a sequence, so it
    // yields 0 and counts as stray.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // A sequence cut off by the end of the text is also replaced, one byte at a time, so the loop
    // below never reads past the end.
    if (length == 0 || i + length > utf8.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The shifted mask strips the length bits: for C3 A9, 0xC3 & 0x1F is 3, then 3 << 6 | 0x29
    // gives U+00E9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

void append_utf16(std::vector<char16_t>& units, char32_t cp) {
  if (cp < 0x10000) {
    units.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
    cp -= 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units to UTF-8; a unit that is not part of a valid pair becomes U+FFFD.
std::string utf16_to_utf8(const std::vector<char16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The reverse of the split in append_utf16: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
      // U+1F600. The extra step skips the low half just used.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// Reads four hex digits of either case starting at `from`; too few characters or another character
// gives nothing. Four digits always fit in 16 bits.
std::optional<char16_t> hex_unit(const std::vector<char32_t>& cps, std::size_t from) {
  if (from + 4 > cps.size()) return std::nullopt;
  char16_t value = 0;
  for (std::size_t k = from; k < from + 4; ++k) {
    const char32_t c = cps[k];
    int digit = c >= '0' && c <= '9' ? int(c - '0') : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
              : c >= 'A' && c <= 'F' ? int(c - 'A' + 10) : -1;
    if (digit < 0) return std::nullopt;
    value = static_cast<char16_t>(value * 16 + digit);
  }
  return value;
}

std::string unescape(std::string_view raw) {
  const auto cps = code_points(raw);
  std::vector<char16_t> units;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (cps[i] != '\\' || i + 1 == cps.size()) {
      append_utf16(units, cps[i]);
      continue;
    }
    const char32_t next = cps[++i];
    if (next == 'u') {
      if (auto unit = hex_unit(cps, i + 1)) {
        units.push_back(*unit);
        i += 4;
        continue;
      }
    }
    switch (next) {
      case 't': units.push_back(u'\t'); break;
      case 'n': units.push_back(u'\n'); break;
      case 'r': units.push_back(u'\r'); break;
      case 'f': units.push_back(u'\f'); break;
      default: append_utf16(units, next);
    }
  }
  return utf16_to_utf8(units);
}

}  // namespace

std::string escape_properties_value(std::string_view utf8) {
  std::vector<char16_t> units;
  for (char32_t cp : code_points(utf8)) append_utf16(units, cp);
  std::string out;
  for (char16_t unit : units) {
    if (unit == u' ') {
      out += "\\ ";
    } else if (unit == u'!' || unit == u'#' || unit == u':' || unit == u'=' || unit == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 33 && unit <= 126) {
      out.push_back(static_cast<char>(unit));
    } else {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit));
    }
  }
  return out;
}

std::string properties_value(std::string_view text, std::string_view key) {
  for (std::string_view line : split_config_lines(text)) {
    // The length test comes first so that the index is in range. Requiring "=" right after the key
    // keeps "ab=1" from answering for "a"; a line with a space before "=" does not match.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return unescape(line.substr(key.size() + 1));
    }
  }
  return {};
}

}  // namespace quendari::content
