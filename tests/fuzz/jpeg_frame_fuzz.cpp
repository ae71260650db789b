// Fuzzes the marker walk that finds a background picture's frame size.
#include <cstdint>
#include <string_view>

#include "themes/jpeg_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quendari::themes::jpeg_frame(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
