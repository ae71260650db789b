/*
 * Builds the NBT bytes of one synthetic chunk in memory. chunk_118() assembles the tree through
 * compound() and text(), then document() serialises it under a root name and throws if the writer
 * fails. The bytes come back uncompressed, so a caller compresses them before placing them in a
 * region file. The content depends only on the chunk coordinates, so equal coordinates give equal
 * bytes.
 */
#pragma once
// Chunks in the game's 1.18 layout for the benchmarks that need real region
// files: 24 sections with block and biome palettes, light and height maps.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/nbt_value.hpp"
#include "formats/nbt_writer.hpp"

namespace quendari::bench {

namespace f = quendari::formats;

inline f::NbtValue compound(std::vector<f::NbtEntry> entries) { return f::NbtValue(f::NbtCompound(std::move(entries))); }
inline f::NbtValue text(std::string s) { return f::NbtValue(std::move(s)); }

inline std::string document(const std::string& name, const f::NbtValue& root) {
  std::string out;
  if (!f::write_nbt_document(out, name, root)) throw std::runtime_error("write");
  return out;
}

// One chunk in the 1.18 layout: 24 sections with block and biome palettes.
inline std::string chunk_118(int x, int z) {
  f::NbtList sections(f::NbtKind::Compound);
  for (int y = -4; y < 20; ++y) {
    f::NbtList palette(f::NbtKind::Compound);
    for (const char* name : {"minecraft:stone", "minecraft:dirt", "minecraft:air", "minecraft:deepslate"}) {
      palette.items.push_back(compound({{"Name", text(name)}}));
    }
    f::NbtLongArray data;
    // 4096 blocks at 4 bits each fill 256 longs. The multiplication spreads i over the whole word,
    // and the XOR makes the data vary with chunk position and section.
    for (int i = 0; i < 256; ++i) data.items.push_back(static_cast<std::int64_t>((i * 0x9E3779B97F4A7C15ull) ^ (x * 31 + z + y)));
    f::NbtList biome_palette(f::NbtKind::String);
    // A palette with a single entry needs no data array: the whole section is plains.
    biome_palette.items.push_back(text("minecraft:plains"));
    f::NbtByteArray light;
    // 2048 bytes hold 4096 half-byte light values. The mask keeps negative sections in range: y =
    // -4 gives 12.
    light.items.assign(2048, static_cast<std::int8_t>(y & 0x0F));
    sections.items.push_back(compound({{"Y", std::int8_t(y)},
                                       {"block_states", compound({{"palette", palette}, {"data", data}})},
                                       {"biomes", compound({{"palette", biome_palette}})},
                                       {"SkyLight", light}}));
  }
  f::NbtLongArray heights;
  // 256 columns at 9 bits, seven to a long, take 37 longs.
  heights.items.assign(37, 0x0100804020100804LL);
  return document("", compound({{"DataVersion", std::int32_t{2975}}, {"xPos", std::int32_t{x}},
                                {"zPos", std::int32_t{z}}, {"yPos", std::int32_t{-4}}, {"Status", text("full")},
                                {"LastUpdate", std::int64_t{123456}}, {"sections", sections},
                                {"Heightmaps", compound({{"MOTION_BLOCKING", heights}, {"WORLD_SURFACE", heights}})},
                                {"block_entities", f::NbtList(f::NbtKind::Compound)}}));
}

}  // namespace quendari::bench
