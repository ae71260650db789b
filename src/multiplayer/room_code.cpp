/*
 * Checks a pasted room code: it folds the text to one spelling, tests the outer shape, then reads
 * the digits backwards into one number for the divisibility test.
 */
#include "multiplayer/room_code.hpp"

#include "core/unicode_trim.hpp"

namespace quendari::multiplayer {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t kCodeLength = 21;
// Sixteen base-34 digits need more than 64 bits.
__extension__ using Wide = unsigned __int128;

}  // namespace

Result<std::string> check_room_code(std::string_view text) {
  std::string code(trim_unicode_whitespace(text));
  for (auto& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I') c = '1';
    if (c == 'O') c = '0';
  }
  if (code.size() != kCodeLength || !code.starts_with("U/")) return fail(kRoomCodeShape);

  Wide value = 0;
  // Going down from 20 makes the last digit the most significant; 6, 11 and 16 are the separators,
  // and stopping at 2 skips the prefix.
  for (std::size_t i = kCodeLength - 1; i >= 2; --i) {
    if (i == 6 || i == 11 || i == 16) {
      if (code[i] != '-') return fail(kRoomCodeSeparators);
      continue;
    }
    const auto digit = kAlphabet.find(code[i]);
    if (digit == std::string_view::npos) return fail(kRoomCodeCharacters);
    value = value * kAlphabet.size() + digit;
  }
  if (value % 7 != 0) return fail(kRoomCodeChecksum);
  return code;
}

}  // namespace quendari::multiplayer
