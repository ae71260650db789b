// Fuzzes the structure-file reader under the light profile. Oracle on
// success: the block lists hold the volume, slot 0 is air and the only slot
// without colour, slots stay within the palette, the block count within the
// profile, and the thumbnail is empty or a PNG data URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "schematics/preview_limits.hpp"
#include "schematics/schematic_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quendari::schematics;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ScopedPreviewLimits light(kLightLimits);
  auto parsed = parse_schematic(input, "schem");
  if (!parsed) return 0;
  const std::uint64_t volume = std::uint64_t{parsed->dims[0]} * parsed->dims[1] * parsed->dims[2];
  if (parsed->blocks.size() != volume || parsed->colors.size() != volume) std::abort();
  if (parsed->palette.empty() || parsed->palette[0] != "minecraft:air") std::abort();
  std::uint64_t counted = 0;
  for (std::size_t i = 0; i < parsed->blocks.size(); ++i) {
    if (parsed->blocks[i] >= parsed->palette.size()) std::abort();
    if ((parsed->colors[i] == 0) != (parsed->blocks[i] == 0)) std::abort();
    counted += parsed->colors[i] != 0;
  }
  if (counted != parsed->block_count || parsed->block_count > kLightLimits.max_blocks) std::abort();
  if (!parsed->thumbnail.empty() && !std::string_view(parsed->thumbnail).starts_with("data:image/png;base64,")) {
    std::abort();
  }
  return 0;
}
