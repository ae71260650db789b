#pragma once
#include <string>

namespace quendari {
// A random version-4 UUID in lower-case hyphenated text.
std::string new_uuid_v4();
// Cryptographically secure random bytes.
std::string random_bytes(std::size_t count);
}  // namespace quendari
