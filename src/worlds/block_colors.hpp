#pragma once
// Flat colours for blocks in previews and models, and the test for air.
#include <cstdint>
#include <string_view>

namespace quendari::worlds {

// red | green << 8 | blue << 16 for a block-state text (name, optionally
// followed by "[properties]", which are ignored).
std::uint32_t block_map_color(std::string_view block_state);

// Exactly "minecraft:air", "minecraft:cave_air" or "minecraft:void_air".
bool is_air_block(std::string_view block_state);

}  // namespace quendari::worlds
