#pragma once
// Reads a Sponge, MCEdit/Schematica or Litematica structure file from its
// bytes under the calling thread's preview limits.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::schematics {

// One parsed file, never changed once made. Block (x, y, z) has index
// (y * length + z) * width + x.
struct ParsedSchematic {
  std::string format;
  std::vector<std::uint32_t> colors;  // 0 = empty, else colour | 0xFF000000
  std::vector<std::string> palette;   // slot 0 is "minecraft:air"
  std::vector<std::uint16_t> blocks;  // palette slots
  std::string thumbnail;              // PNG data URL or empty
  std::uint64_t block_count = 0;
  std::uint64_t face_count = 0;
  std::array<std::uint32_t, 3> dims{};  // width, height, length
};

// `kind` ("schem", "schematic", "litematic" or empty) only names the file in
// the message for content no reader knows.
Result<ParsedSchematic> parse_schematic(std::string_view bytes, std::string_view kind);

// Exposed faces: sides of non-empty blocks that face the outside or an empty
// block.
std::uint64_t count_exposed_faces(const std::array<std::uint32_t, 3>& dims, const std::vector<std::uint32_t>& colors);

}  // namespace quendari::schematics
