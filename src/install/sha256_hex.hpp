#pragma once
// SHA-256 of bytes in memory, as 64 lower-case hexadecimal characters.
#include <string>
#include <string_view>

namespace quendari::install {

std::string sha256_hex(std::string_view bytes);

}  // namespace quendari::install
