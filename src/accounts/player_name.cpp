/*
 * Checks the length first, then each byte, so a non-ASCII letter fails because its UTF-8 bytes lie
 * outside these ranges.
 */
#include "accounts/player_name.hpp"

namespace quendari::accounts {

bool is_valid_player_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_') return false;
  }
  return true;
}

}  // namespace quendari::accounts
