/*
 * Judges an identifier by its length, hyphen positions and hexadecimal digits alone, so the UUID's
 * version and variant digits are not looked at and both letter cases pass.
 */
#include "worlds/trash_entry_id.hpp"

#include <algorithm>
#include <cctype>

namespace quendari::worlds {

namespace {

bool all_hex(std::string_view text) {
  // Taking unsigned char matters: isxdigit is undefined for the negative values a plain char can
  // give for bytes above 127.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool is_hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t at : {8u, 13u, 18u, 23u}) {
    if (text[at] != '-') return false;
  }
  return all_hex(text.substr(0, 8)) && all_hex(text.substr(9, 4)) && all_hex(text.substr(14, 4)) &&
         all_hex(text.substr(19, 4)) && all_hex(text.substr(24, 12));
}

}  // namespace

bool is_trash_entry_id(std::string_view id) {
  if (id.size() == 32) return all_hex(id);
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') return is_hyphenated(id.substr(1, 36));
  return is_hyphenated(id);
}

}  // namespace quendari::worlds
