#pragma once
// Full Unicode lower-casing (locale-independent, with the special mappings
// such as final sigma), for names and titles compared without letter case.
#include <string>
#include <string_view>

namespace quendari {

// Ill-formed UTF-8 sequences become U+FFFD first.
std::string unicode_lower(std::string_view utf8);

}  // namespace quendari
