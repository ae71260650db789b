#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace quendari::content {

std::string base64_encode(std::string_view bytes);

// Nothing unless the text is canonical padded Base64 (no white space).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quendari::content
