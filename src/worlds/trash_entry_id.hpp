#pragma once
#include <string_view>

namespace quendari::worlds {

// Whether a trash entry's identifier is a UUID in text form: 32 hexadecimal
// digits, plain or hyphenated 8-4-4-4-12, the hyphenated form also in braces.
bool is_trash_entry_id(std::string_view id);

}  // namespace quendari::worlds
