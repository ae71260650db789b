#pragma once
// ASCII-only case folding for protocol words (URI schemes, host names, URN
// prefixes), where Unicode case rules must not apply.
#include <string>
#include <string_view>

namespace quendari {

// True when `text` begins with `lower_prefix` ignoring the case of ASCII
// letters in `text`; `lower_prefix` must already be lower-case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view lower_prefix);

// `text` with A–Z lowered; every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace quendari
