#pragma once
// How deeply a JSON text nests, found without parsing it. Writing a parsed
// value recurses once per level, so outside documents nested absurdly deep are
// refused before they are parsed.
#include <cstddef>
#include <string_view>

namespace quendari {

// Deeper than any real metadata document or catalogue, far below what the
// writer's recursion can take.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// The deepest nesting of arrays and objects in `text` (brackets inside strings
// do not count). Meaningful for valid JSON; any text gives some answer.
std::size_t json_nesting_depth(std::string_view text);

}  // namespace quendari
