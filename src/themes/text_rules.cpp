/*
 * Decodes UTF-8 into code points and looks for control characters among them. Input must be valid
 * UTF-8, since malformed sequences are not reported.
 */
#include "themes/text_rules.hpp"

#include <algorithm>

namespace quendari::themes {

std::vector<std::uint32_t> code_points(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Keeps the lead byte's payload bits: for E5 90 AF the mask is 0x0F, leaving 5, and two
    // six-bit steps give U+542F.
    std::uint32_t cp = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

bool has_control_character(const std::vector<std::uint32_t>& points) {
  return std::any_of(points.begin(), points.end(),
                     [](std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); });
}

}  // namespace quendari::themes
