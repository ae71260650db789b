#pragma once
// Structure files of the three families as raw NBT bytes, for the reader's
// tests, the fuzzer's seeds and the benchmark: a Sponge palette with varint
// blocks, MCEdit ids with AddBlocks nibbles, Litematica regions with packed
// longs. Each builder writes only what its family needs; tests splice in
// whatever else they want to break.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/nbt_builder.hpp"

namespace quendari::fakes {

struct SpongeDocument {
  int version = 2;
  std::array<int, 3> dims{1, 1, 1};             // width, height, length (Shorts)
  std::vector<std::pair<std::string, int>> palette{{"minecraft:stone", 0}};
  std::vector<std::uint32_t> values{0};         // one per block, block order
  bool wrapped = false;                          // inside a "Schematic" compound (always for v3)
  std::string extra{};                           // raw entries added to the schematic compound
};

inline void append_varint(std::string& out, std::uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

inline std::string sponge_bytes(const SpongeDocument& d) {
  NbtBytes palette;
  for (const auto& [name, value] : d.palette) palette.entry(3, name).i32(value);
  palette.end();
  std::string data;
  for (std::uint32_t v : d.values) append_varint(data, v);
  NbtBytes blocks;
  blocks.entry(10, "Palette").raw(palette.str());
  blocks.entry(7, d.version == 3 ? "Data" : "BlockData").i32(static_cast<std::int32_t>(data.size())).raw(data);
  NbtBytes body;
  body.entry(3, "Version").i32(d.version);
  body.entry(2, "Width").i16(static_cast<std::int16_t>(d.dims[0]));
  body.entry(2, "Height").i16(static_cast<std::int16_t>(d.dims[1]));
  body.entry(2, "Length").i16(static_cast<std::int16_t>(d.dims[2]));
  if (d.version == 3) {
    body.entry(10, "Blocks").raw(blocks.str()).end();
  } else {
    body.raw(blocks.str());
  }
  body.raw(d.extra);
  NbtBytes doc;
  doc.root(d.wrapped || d.version == 3 ? "" : "Schematic");
  if (d.wrapped || d.version == 3) {
    doc.entry(10, "Schematic").raw(body.str()).end();
  } else {
    doc.raw(body.str());
  }
  doc.end();
  return doc.str();
}

struct McEditDocument {
  std::array<int, 3> dims{1, 1, 1};
  std::vector<std::uint16_t> ids{1};  // 12-bit ids, block order
  std::vector<std::uint8_t> data{0};
  bool add_blocks = false;            // writes AddBlocks (needed for ids above 255)
  std::string extra{};                // raw entries added to the root
};

inline std::string mcedit_bytes(const McEditDocument& d) {
  std::string ids, data, add((d.ids.size() + 1) / 2, '\0');
  for (std::size_t k = 0; k < d.ids.size(); ++k) {
    ids.push_back(static_cast<char>(d.ids[k] & 0xFF));
    const auto high = static_cast<std::uint8_t>(d.ids[k] >> 8 & 0x0F);
    add[k / 2] = static_cast<char>(static_cast<std::uint8_t>(add[k / 2]) | (k % 2 == 0 ? high : high << 4));
  }
  for (std::uint8_t v : d.data) data.push_back(static_cast<char>(v));
  NbtBytes doc;
  doc.root("Schematic");
  doc.entry(2, "Width").i16(static_cast<std::int16_t>(d.dims[0]));
  doc.entry(2, "Height").i16(static_cast<std::int16_t>(d.dims[1]));
  doc.entry(2, "Length").i16(static_cast<std::int16_t>(d.dims[2]));
  doc.entry(8, "Materials").text("Alpha");
  doc.entry(7, "Blocks").i32(static_cast<std::int32_t>(ids.size())).raw(ids);
  doc.entry(7, "Data").i32(static_cast<std::int32_t>(data.size())).raw(data);
  if (d.add_blocks) doc.entry(7, "AddBlocks").i32(static_cast<std::int32_t>(add.size())).raw(add);
  doc.raw(d.extra).end();
  return doc.str();
}

struct LitematicRegion {
  std::array<int, 3> position{0, 0, 0};
  std::array<int, 3> size{1, 1, 1};
  std::vector<std::string> palette{"minecraft:air", "minecraft:stone"};  // names; "a[b=c]" gets Properties
  std::vector<std::uint32_t> entries{1};  // x fastest, then z, then y
};

// Entries of `bits` each, packed tightly from the least significant bit on.
inline std::vector<std::int64_t> pack_entries(const std::vector<std::uint32_t>& entries, unsigned bits) {
  std::vector<std::uint64_t> longs((entries.size() * bits + 63) / 64, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t bit = i * bits, word = bit / 64, shift = bit % 64;
    longs[word] |= std::uint64_t{entries[i]} << shift;
    if (shift + bits > 64) longs[word + 1] |= std::uint64_t{entries[i]} >> (64 - shift);
  }
  return {longs.begin(), longs.end()};
}

inline unsigned litematic_bits(std::size_t palette_size) {
  return std::max(2u, static_cast<unsigned>(std::bit_width(palette_size - 1)));
}

inline std::string litematic_palette_entry(const std::string& state) {
  NbtBytes element;
  const auto open = state.find('[');
  element.entry(8, "Name").text(state.substr(0, open));
  if (open != std::string::npos) {
    element.entry(10, "Properties");
    std::string list = state.substr(open + 1, state.size() - open - 2);
    std::size_t at = 0;
    while (at <= list.size()) {
      const auto comma = std::min(list.find(',', at), list.size());
      const std::string pair = list.substr(at, comma - at);
      const auto eq = pair.find('=');
      element.entry(8, pair.substr(0, eq)).text(pair.substr(eq + 1));
      at = comma + 1;
    }
    element.end();
  }
  element.end();
  return element.str();
}

inline std::string litematica_region_bytes(const LitematicRegion& r) {
  NbtBytes region;
  region.entry(10, "Position").entry(3, "x").i32(r.position[0]).entry(3, "y").i32(r.position[1])
      .entry(3, "z").i32(r.position[2]).end();
  region.entry(10, "Size").entry(3, "x").i32(r.size[0]).entry(3, "y").i32(r.size[1]).entry(3, "z").i32(r.size[2]).end();
  region.entry(9, "BlockStatePalette").u8(10).i32(static_cast<std::int32_t>(r.palette.size()));
  for (const auto& state : r.palette) region.raw(litematic_palette_entry(state));
  const auto longs = pack_entries(r.entries, litematic_bits(r.palette.size()));
  region.entry(12, "BlockStates").i32(static_cast<std::int32_t>(longs.size()));
  for (std::int64_t v : longs) region.i64(v);
  region.end();
  return region.str();
}

inline std::string litematica_bytes(const std::vector<LitematicRegion>& regions, int version = 6) {
  NbtBytes doc;
  doc.root();
  doc.entry(3, "Version").i32(version);
  doc.entry(10, "Metadata").entry(8, "Name").text("test").end();
  doc.entry(10, "Regions");
  for (std::size_t i = 0; i < regions.size(); ++i) doc.entry(10, "r" + std::to_string(i)).raw(litematica_region_bytes(regions[i]));
  doc.end().end();
  return doc.str();
}

}  // namespace quendari::fakes
