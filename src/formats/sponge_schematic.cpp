/*
 * Turns a box of palette indices into one NBT document in memory. The indices are packed into a
 * byte array, the palette becomes a compound from block text to index, and both move into the root
 * compound that is serialized last. A failing check or writer ends the work with no document.
 */
#include "formats/sponge_schematic.hpp"

#include "formats/modified_utf8.hpp"
#include "formats/nbt_writer.hpp"

namespace quendari::formats {
namespace {

constexpr std::size_t kCheckEvery = 4096;

NbtEntry entry(std::string name, NbtValue value) { return NbtEntry{std::move(name), std::move(value)}; }

}  // namespace

// 300 has 0x2C in its low seven bits and 2 above them, so it is stored as 0xAC 0x02. Zero still
// takes one byte; the largest 32-bit values take five.
void append_varint(std::vector<std::int8_t>& out, std::uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::int8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::int8_t>(value));
}

Result<std::string> encode_sponge_schematic(const SchematicBlocks& blocks, const std::function<Status()>& check) {
  NbtByteArray block_data;
  // One byte per index is exact while indices stay below 128; larger ones make the vector grow.
  block_data.items.reserve(blocks.blocks.size());
  for (std::size_t i = 0; i < blocks.blocks.size(); ++i) {
    if (i % kCheckEvery == 0) Q_TRY(check());
    append_varint(block_data.items, blocks.blocks[i]);
  }
  // The loop body never runs for an empty box, so the check gets its one call here.
  if (blocks.blocks.empty()) Q_TRY(check());

  NbtCompound palette;
  palette.entries.reserve(blocks.palette.size());
  for (std::size_t i = 0; i < blocks.palette.size(); ++i) {
    palette.entries.push_back(entry(blocks.palette[i], static_cast<std::int32_t>(i)));
  }
  NbtList block_entities(NbtKind::Compound);
  block_entities.items.assign(blocks.block_entities.begin(), blocks.block_entities.end());
  NbtCompound metadata({entry("Name", to_modified_utf8(blocks.name)), entry("Date", blocks.date_millis)});

  NbtCompound root;
  root.entries.reserve(12);
  // The C++ type picks the NBT tag, hence the explicit 32-bit 2; the 16-bit sizes below become
  // shorts.
  root.entries.push_back(entry("Version", std::int32_t{2}));
  root.entries.push_back(entry("DataVersion", blocks.data_version));
  root.entries.push_back(entry("Width", blocks.width));
  root.entries.push_back(entry("Height", blocks.height));
  root.entries.push_back(entry("Length", blocks.length));
  root.entries.push_back(entry("Offset", NbtIntArray{{0, 0, 0}}));
  root.entries.push_back(entry("PaletteMax", static_cast<std::int32_t>(blocks.palette.size())));
  root.entries.push_back(entry("Palette", std::move(palette)));
  root.entries.push_back(entry("BlockData", std::move(block_data)));
  root.entries.push_back(entry("BlockEntities", std::move(block_entities)));
  root.entries.push_back(entry("Entities", NbtList(NbtKind::Compound)));
  root.entries.push_back(entry("Metadata", std::move(metadata)));

  std::string out;
  Q_TRY(write_nbt_document(out, "Schematic", NbtValue(std::move(root))));
  return out;
}

}  // namespace quendari::formats
