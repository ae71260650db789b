#pragma once
// The escaping of values in Java properties files, as the shader components
// read and write their settings.
#include <string>
#include <string_view>

namespace quendari::content {

// Space, "!", "#", ":", "=" and "\" get a backslash; every other UTF-16 unit
// outside printable ASCII becomes "\u" and four lower-case hex digits.
std::string escape_properties_value(std::string_view utf8);

// The unescaped value of the first line beginning exactly "<key>="; empty
// when no line has it.
std::string properties_value(std::string_view text, std::string_view key);

}  // namespace quendari::content
