#pragma once
// Digests of bytes in memory, and bytes, as lower-case hexadecimal text.
#include <cstddef>
#include <string>
#include <string_view>

namespace quendari {

std::string hex_text(const unsigned char* bytes, std::size_t count);

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace quendari
