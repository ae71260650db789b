#pragma once
// The frame size of a JPEG, found by walking its marker segments up to the
// first baseline, extended or progressive frame header.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quendari::themes {

struct JpegFrame {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Nothing when the bytes hold no usable frame header before the scan.
std::optional<JpegFrame> jpeg_frame(std::string_view bytes);

}  // namespace quendari::themes
