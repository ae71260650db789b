#pragma once
// The string form NBT documents of the game use ("modified UTF-8"): UTF-16
// code units written one by one, U+0000 as two bytes, so a character outside
// the Basic Multilingual Plane takes six bytes.
#include <string>
#include <string_view>

namespace quendari::formats {

// Converts UTF-8 text; ill-formed input is read as U+FFFD first.
std::string to_modified_utf8(std::string_view utf8);

}  // namespace quendari::formats
