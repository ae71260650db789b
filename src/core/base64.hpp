#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace quendari {

std::string base64_encode(std::string_view bytes);

// Decodes only the canonical form: length a multiple of four, padding where
// the length demands it and nowhere else, no white space, and unused bits of
// the last character zero. Anything else answers nothing.
std::optional<std::string> base64_decode_canonical(std::string_view text);

}  // namespace quendari

namespace quendari {

// URL-safe Base64 (RFC 4648 section 5) without padding.
std::string base64url_encode_unpadded(std::string_view bytes);
// Decodes only that form: no "=", no other alphabet, no impossible length
// (one character left over), and unused bits of the last character zero.
std::optional<std::string> base64url_decode_unpadded(std::string_view text);

}  // namespace quendari
