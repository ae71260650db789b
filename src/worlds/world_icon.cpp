#include "worlds/world_icon.hpp"

#include <string_view>

#include "core/base64.hpp"
#include "formats/file_reading.hpp"

namespace quendari::worlds {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

std::optional<std::string> world_icon_data(const std::filesystem::path& icon_file) {
  // Never blocks on a FIFO and never follows a link swapped in meanwhile.
  auto file = formats::open_regular_file(icon_file);
  if (!file || file->size > kWorldIconMaxBytes) return std::nullopt;
  // One byte beyond the limit tells a file that grew after it was opened.
  auto bytes = formats::read_up_to(*file, 0, kWorldIconMaxBytes + 1);
  if (!bytes || bytes->size() > kWorldIconMaxBytes || !bytes->starts_with(kPngSignature)) return std::nullopt;
  return "data:image/png;base64," + base64_encode(*bytes);
}

}  // namespace quendari::worlds
