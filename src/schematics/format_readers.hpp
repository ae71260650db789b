#pragma once
// One reader per structure-file family, each filling a block volume and the
// palette from the decoded NBT tree; the dispatcher picks one by the root.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"
#include "schematics/block_palette.hpp"
#include "schematics/preview_limits.hpp"

namespace quendari::schematics {

struct BlockVolume {
  std::string format;
  std::array<std::uint32_t, 3> dims{};
  std::vector<std::uint16_t> blocks;
};

// Width, Height and Length: each an Int above 0 or a Short read as unsigned.
Result<std::array<std::uint32_t, 3>> read_sides(const formats::NbtValue& compound);

// The three sides checked against the limits; the volume.
Result<std::uint64_t> checked_volume(const std::array<std::uint64_t, 3>& sides, const PreviewLimits& limits);
Result<std::uint64_t> checked_volume(const std::array<std::uint32_t, 3>& sides, const PreviewLimits& limits);

// The family's reader chosen by the root's keys.
Result<BlockVolume> read_schematic_blocks(const formats::NbtValue& root, std::string_view kind, SchematicPalette& palette,
                                          const PreviewLimits& limits);

Result<BlockVolume> read_sponge(const formats::NbtValue& schematic, SchematicPalette& palette,
                                const PreviewLimits& limits);
Result<BlockVolume> read_mcedit(const formats::NbtValue& root, SchematicPalette& palette, const PreviewLimits& limits);
Result<BlockVolume> read_litematica(const formats::NbtValue& root, SchematicPalette& palette,
                                    const PreviewLimits& limits);

}  // namespace quendari::schematics
