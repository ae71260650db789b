#pragma once
// UTF-8 helpers for text that arrives from outside (logs, files, the store).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quendari {

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every maximal ill-formed subsequence with
// U+FFFD (the replacement practice the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// The number of Unicode scalar values of valid UTF-8 text.
std::size_t utf8_scalar_count(std::string_view text);

// The number of UTF-16 code units the text needs, or nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view bytes);

}  // namespace quendari
