#pragma once
// Small pictures from untrusted files (pack icons, textures) before they are
// shown: a guarded PNG decoder that checks sizes before it allocates, a
// shrink into a 64-pixel box, and an RGBA PNG encoder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::content {

struct PreviewImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes, rows from the top
  bool operator==(const PreviewImage&) const = default;
};

inline constexpr std::size_t kPreviewMaxBytes = 2'097'152;

// Decodes a PNG of at most 2 MiB into 8-bit RGBA when each side is at most
// `max_side` and the picture has at most `max_pixels` pixels. The decoder's
// own allocations are capped at max_pixels × 8 bytes.
Result<PreviewImage> validate_preview_png(std::string_view bytes, std::uint32_t max_side, std::uint64_t max_pixels);

// The picture scaled by nearest neighbour to fit a 64 × 64 box (never enlarged).
PreviewImage shrink_preview_image(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

// An 8-bit RGBA PNG of the pixels.
Result<std::string> encode_preview_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

}  // namespace quendari::content
