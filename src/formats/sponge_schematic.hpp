#pragma once
// The structure-file document (Sponge schematic, version 2): the root
// compound "Schematic" with the box's sizes, its palette, one variable-length
// index per position and its block entities, encoded as uncompressed NBT.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::formats {

struct SchematicBlocks {
  std::int32_t data_version = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t length = 0;
  std::span<const std::string> palette;      // index order; texts as stored
  std::span<const std::uint32_t> blocks;     // (y * length + z) * width + x
  std::span<const NbtValue> block_entities;  // copied into the document
  std::string name;                          // UTF-8; stored as modified UTF-8
  std::int64_t date_millis = 0;
};

// Seven bits at a time, least significant group first, high bit on every byte
// but the last.
void append_varint(std::vector<std::int8_t>& out, std::uint32_t value);

// The whole document. `check` runs before the first index and every 4,096th
// after it; its failure ends the encoding.
Result<std::string> encode_sponge_schematic(const SchematicBlocks& blocks, const std::function<Status()>& check);

}  // namespace quendari::formats
