/*
 * Picks the UUID form by length, braces or prefix, strips what surrounds the digits, and lets
 * plain_digits or hyphenated check every remaining character while building the lower-case result.
 */
#include "accounts/uuid_text.hpp"

#include "core/ascii_case.hpp"

namespace quendari::accounts {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string> plain_digits(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (!is_hex(c)) return std::nullopt;
    out += lower(c);
  }
  return out;
}

std::optional<std::string> hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, and 32 digits plus 4
    // hyphens make 36 characters.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place) {
      if (text[i] != '-') return std::nullopt;
    } else if (!is_hex(text[i])) {
      return std::nullopt;
    } else {
      out += lower(text[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_uuid_text(std::string_view text) {
  if (text.size() == 32) return plain_digits(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated(text.substr(1, 36));
  // The prefix is 9 characters long; hyphenated refuses the rest unless it is exactly 36.
  if (starts_with_ascii_nocase(text, "urn:uuid:")) return hyphenated(text.substr(9));
  return hyphenated(text);
}

}  // namespace quendari::accounts
