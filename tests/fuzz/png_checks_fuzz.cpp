// Fuzzes the PNG checks: skins (decoded and re-encoded) and pack and preview
// images (header, size and pixel limits, then a full decode).
#include <cstdint>
#include <string_view>

#include "accounts/skin_png_check.hpp"
#include "content/preview_images.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)quendari::accounts::check_skin_png(bytes);
  (void)quendari::content::validate_preview_png(bytes, 512, 512 * 512);
  return 0;
}
