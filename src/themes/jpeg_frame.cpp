/*
 * Finds a JPEG's size by hopping from marker to marker, using each segment's length to skip its
 * content. No pixel data is decoded, and a broken step ends the walk with no result.
 */
#include "themes/jpeg_frame.hpp"

namespace quendari::themes {
namespace {

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

std::uint16_t be16(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint16_t>(byte_at(bytes, i) << 8 | byte_at(bytes, i + 1));
}

}  // namespace

std::optional<JpegFrame> jpeg_frame(std::string_view bytes) {
  if (bytes.size() < 7 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8) return std::nullopt;
  std::size_t at = 2;
  for (;;) {
    // The next marker must leave room for at least five bytes.
    if (at + 5 > bytes.size()) return std::nullopt;
    if (byte_at(bytes, at) != 0xFF) return std::nullopt;
    while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t marker = byte_at(bytes, at++);
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    // These markers stand alone, with no length field to skip.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > bytes.size()) return std::nullopt;
    const std::uint16_t length = be16(bytes, at);
    // The length counts its own two bytes; a value of 0 would leave the walk standing still.
    if (length < 2 || at + length > bytes.size()) return std::nullopt;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Length 2, precision 1, height 2, width 2 and component count 1 make 8, which also keeps
      // the reads below inside the segment.
      if (length < 8) return std::nullopt;
      return JpegFrame{be16(bytes, at + 5), be16(bytes, at + 3)};
    }
    at += length;
  }
}

}  // namespace quendari::themes
