#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quendari::accounts {

// Reads a UUID written in one of its usual text forms: 32 hexadecimal digits,
// hyphenated 8-4-4-4-12, the hyphenated form in braces, or with the prefix
// "urn:uuid:". Either letter case. Gives the 32 lower-case digits, or nothing.
std::optional<std::string> parse_uuid_text(std::string_view text);

}  // namespace quendari::accounts
