#pragma once
// Trimming of Unicode white space (the White_Space property), for values the
// user types: keys, model names, addresses.
#include <string_view>

namespace quendari {

// `text` without Unicode white space at either end. Invalid UTF-8 is never
// white space, so it stays.
std::string_view trim_unicode_whitespace(std::string_view text);

// Whether any character of the text is Unicode white space.
bool contains_unicode_whitespace(std::string_view text);
// Whether any character is a C0 or C1 control character or DEL
// (U+0000–U+001F, U+007F–U+009F).
bool contains_control_character(std::string_view text);

}  // namespace quendari
