// The reader's pipeline: container, pre-scan, decoding, the family's reader
// chosen by the root, then colours, counts and the thumbnail.
#include "schematics/schematic_reader.hpp"

#include <fmt/format.h>

#include "formats/nbt_reader.hpp"
#include "schematics/format_readers.hpp"
#include "schematics/schematic_container.hpp"
#include "schematics/schematic_thumbnail.hpp"

namespace quendari::schematics {

// Chooses the reader by the keys present, and the order matters: Litematica files also carry a
// root Version, so Regions has to be tested before the Sponge check.
Result<BlockVolume> read_schematic_blocks(const formats::NbtValue& root, std::string_view kind, SchematicPalette& palette,
                                const PreviewLimits& limits) {
  if (formats::nbt_get(root, "Regions")) return read_litematica(root, palette, limits);
  const formats::NbtValue* wrapped = formats::nbt_get(root, "Schematic");
  // Only the Sponge check looks inside the wrapper; the Blocks test below goes back to the root.
  const formats::NbtValue& sponge = wrapped ? *wrapped : root;
  if (formats::nbt_get(sponge, "Version")) return read_sponge(sponge, palette, limits);
  if (formats::nbt_get(root, "Blocks")) return read_mcedit(root, palette, limits);
  return fail(fmt::format("无法识别 {} 的方块结构，文件可能已损坏或使用暂不支持的格式。", kind));
}

// Needs one colour per cell, w * h * l in all. Two touching blocks in a 2 × 1 × 1 box count 5
// each, 10 together, because the side they share is skipped on both.
std::uint64_t count_exposed_faces(const std::array<std::uint32_t, 3>& dims, const std::vector<std::uint32_t>& colors) {
  const std::uint64_t w = dims[0], h = dims[1], l = dims[2];
  const std::uint64_t layer = w * l;
  std::uint64_t faces = 0;
  // `i` is advanced by the innermost loop only and so follows the storage order: x fastest, then
  // z, then y.
  for (std::uint64_t y = 0, i = 0; y < h; ++y) {
    for (std::uint64_t z = 0; z < l; ++z) {
      for (std::uint64_t x = 0; x < w; ++x, ++i) {
        if (colors[i] == 0) continue;
        // The edge test comes first in each pair, so the neighbour's index is formed only when
        // that neighbour lies inside the box.
        faces += (x == 0 || colors[i - 1] == 0) + (x + 1 == w || colors[i + 1] == 0);
        faces += (y == 0 || colors[i - layer] == 0) + (y + 1 == h || colors[i + layer] == 0);
        faces += (z == 0 || colors[i - w] == 0) + (z + 1 == l || colors[i + w] == 0);
      }
    }
  }
  return faces;
}

Result<ParsedSchematic> parse_schematic(std::string_view bytes, std::string_view kind) {
  // One copy serves the whole parse, so every stage works to the same limits.
  const PreviewLimits limits = current_preview_limits();
  auto nbt = unpack_schematic(bytes, limits);
  if (!nbt) return fail(std::move(nbt.error()));
  // The scan runs on the raw bytes before the tree is built, so a file it refuses never costs the
  // memory of a decoded tree.
  if (auto scanned = prescan_schematic_nbt(nbt->bytes, limits); !scanned) return fail(std::move(scanned.error()));
  auto root = formats::read_nbt_root(nbt->bytes, limits.array_items);
  if (!root) return fail(std::move(root.error()));
  // The decoded tree holds its own copies; the unpacked buffer can go now.
  nbt->unpacked = {};

  SchematicPalette palette;
  auto volume = read_schematic_blocks(root->value, kind, palette, limits);
  if (!volume) return fail(std::move(volume.error()));
  // Frees the tree before the colour array is allocated. `volume` and `palette` are still used
  // below, so they must not point into it.
  root->value = formats::NbtValue();

  ParsedSchematic parsed;
  parsed.format = std::move(volume->format);
  parsed.dims = volume->dims;
  parsed.palette = palette.take_names();
  std::vector<std::uint32_t> slot_colors;
  slot_colors.reserve(parsed.palette.size());
  // Each name is looked up once per palette slot, and the blocks then only index the result.
  for (const auto& name : parsed.palette) slot_colors.push_back(palette_color(name));
  parsed.blocks = std::move(volume->blocks);
  parsed.colors.resize(parsed.blocks.size());
  for (std::size_t i = 0; i < parsed.blocks.size(); ++i) {
    // The index is not checked here: the readers must store only slots that exist in the palette.
    parsed.colors[i] = slot_colors[parsed.blocks[i]];
    parsed.block_count += parsed.colors[i] != 0;
  }
  if (parsed.block_count > limits.max_blocks) {
    return fail(fmt::format("原理图非空气方块超过 {} 个，不生成预览。", limits.max_blocks));
  }
  parsed.face_count = count_exposed_faces(parsed.dims, parsed.colors);
  // The volume counts air too. Beyond either bound the thumbnail stays empty without an error,
  // whereas a failed drawing fails the whole parse.
  if (parsed.blocks.size() <= kThumbnailMaxVolume && parsed.block_count <= kThumbnailMaxBlocks) {
    auto thumbnail = render_schematic_thumbnail(parsed.dims, parsed.colors);
    if (!thumbnail) return fail(std::move(thumbnail.error()));
    parsed.thumbnail = std::move(*thumbnail);
  }
  return parsed;
}

}  // namespace quendari::schematics
