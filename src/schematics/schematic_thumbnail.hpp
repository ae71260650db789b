#pragma once
// A 128 x 128 isometric picture of a small schematic: flat-coloured cubes
// seen from above the +x, +y, +z corner, as a PNG data URL.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::schematics {

inline constexpr std::uint32_t kThumbnailSide = 128;
// Larger builds get no thumbnail.
inline constexpr std::uint64_t kThumbnailMaxVolume = 262'144;
inline constexpr std::uint64_t kThumbnailMaxBlocks = 100'000;

// The RGBA pixels, rows from the top.
std::vector<std::uint8_t> draw_schematic_thumbnail(const std::array<std::uint32_t, 3>& dims,
                                                   const std::vector<std::uint32_t>& colors);

// "data:image/png;base64,..." of the picture.
Result<std::string> render_schematic_thumbnail(const std::array<std::uint32_t, 3>& dims,
                                               const std::vector<std::uint32_t>& colors);

}  // namespace quendari::schematics
