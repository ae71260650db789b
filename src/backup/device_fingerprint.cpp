/*
 * Turns the machine's UUID and serial into the fingerprint that names its device key.
 * device_fingerprint reads the identity within a time limit and passes it to
 * fingerprint_from_identity, which trims both texts, refuses a malformed or placeholder UUID, and
 * hashes the label with the two texts.
 */
#include "backup/device_fingerprint.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/digest_hex.hpp"

namespace quendari::backup {
namespace {

// The result points into the argument's text and must not outlive it; blank-only text gives an
// empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 32 hex digits of a UUID in one of its four text forms, or nothing.
std::optional<std::string> uuid_digits(std::string_view text) {
  // 45 is the 9-character prefix plus 36, and 38 is two braces plus 36, so what remains must be
  // the hyphenated form; 32 bare digits in braces are refused by length.
  if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") text.remove_prefix(9);
  else if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string digits;
  if (text.size() == 32) {
    digits = text;
  } else if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
      // Fails both ways: a hyphen elsewhere, or another character at one of the four places. What
      // passes leaves 36 - 4 = 32 digits.
      if (hyphen_place != (text[i] == '-')) return std::nullopt;
      if (!hyphen_place) digits.push_back(text[i]);
    }
  } else {
    return std::nullopt;
  }
  for (char c : digits)
    if (hex_value(c) < 0) return std::nullopt;
  return digits;
}

}  // namespace

Result<std::string> fingerprint_from_identity(const platform::MachineIdentity& identity) {
  std::string_view uuid = trim(identity.uuid);
  std::string_view serial = trim(identity.serial);
  // The firmware's "not set" values (all zeros, all F in any case) name no machine.
  auto digits = uuid_digits(uuid);
  if (!digits) return fail(kNoValidUuid);
  bool all_zero = std::all_of(digits->begin(), digits->end(), [](char c) { return c == '0'; });
  bool all_f = std::all_of(digits->begin(), digits->end(), [](char c) { return c == 'f' || c == 'F'; });
  if (all_zero || all_f) return fail(kNoValidUuid);

  // Uses the trimmed text, not the digits, so letter case, hyphens and braces all change the
  // fingerprint. Normalising the UUID here would change the names under which existing keys are
  // looked up.
  std::string text = fmt::format("{}\n{}\n{}", kDeviceLabel, uuid, serial);
  return sha256_hex(text);
}

Result<std::string> device_fingerprint(std::chrono::milliseconds limit) {
  auto identity = platform::read_machine_identity_within(limit, [] { return platform::read_machine_identity(); });
  if (!identity) return fail(kIdentityUnreadable);
  return fingerprint_from_identity(*identity);
}

}  // namespace quendari::backup
