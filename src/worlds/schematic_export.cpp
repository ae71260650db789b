/*
 * Copies a selection into the schematic document, encodes it in memory and only then writes the
 * gzip file. A cancelled or failed encoding therefore creates no file.
 */
#include "worlds/schematic_export.hpp"

#include "core/clock.hpp"
#include "formats/gzip_file_writer.hpp"
#include "formats/sponge_schematic.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {

Status export_world_schematic(const SelectionBlocks& blocks, const std::filesystem::path& file,
                              std::string_view save_name, const runtime::CancelFlag& cancel) {
  formats::SchematicBlocks document;
  document.data_version = blocks.data_version;
  // The selection limits keep every side at 256 or less.
  document.width = static_cast<std::int16_t>(blocks.width);
  // The document stores its sides as 16-bit numbers, so these casts rely on the selection limit
  // too.
  document.height = static_cast<std::int16_t>(blocks.height);
  document.length = static_cast<std::int16_t>(blocks.length);
  document.palette = blocks.palette;
  document.blocks = blocks.blocks;
  document.block_entities = blocks.block_entities;
  document.name = std::string(save_name);
  // The clock gives whole seconds, so the stored milliseconds end in 000.
  document.date_millis = static_cast<std::int64_t>(unix_secs_now()) * 1000;
  // The encoder gets the cancel check as a callback, and its error is passed on unchanged.
  auto encoded = formats::encode_sponge_schematic(document, [&] { return ensure_not_cancelled(cancel); });
  if (!encoded) return fail(std::move(encoded.error()));
  return formats::write_new_gzip_file(file, *encoded, kSchematicGzipLevel);
}

}  // namespace quendari::worlds
