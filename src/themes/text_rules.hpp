#pragma once
// The text rules of theme names and touch-bar labels: characters are Unicode
// scalar values; control characters are U+0000–U+001F and U+007F–U+009F.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quendari::themes {

// The scalar values of valid UTF-8 text (JSON strings are).
std::vector<std::uint32_t> code_points(std::string_view text);
bool has_control_character(const std::vector<std::uint32_t>& points);

}  // namespace quendari::themes
