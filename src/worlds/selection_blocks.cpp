/*
 * Turns the chunks that a selection box touches into one dense grid of block indices with a shared
 * palette. The reading loop decodes each section into a reused buffer and hands it to
 * SelectionVolume, which translates the section's palette and copies the part inside the box. The
 * grid starts as air, so absent chunks and heights without a section need no writes. Block
 * entities are gathered alongside and join the result at the end.
 */
#include "worlds/selection_blocks.hpp"

#include <algorithm>

#include "formats/region_chunk.hpp"
#include "state/jobs.hpp"
#include "worlds/block_colors.hpp"
#include "worlds/block_entity_collector.hpp"
#include "worlds/cancellation.hpp"

namespace quendari::worlds {
namespace {

constexpr std::int32_t kChunkSide = 16;

// The inclusive range [lo, hi] of a chunk's 16 positions along one axis that
// lies inside [box_lo, box_hi], as local coordinates; empty when lo > hi.
struct LocalRange {
  std::int32_t lo;
  std::int32_t hi;
};
// Turns the box edges into offsets from base and cuts them to 0..15. For a box from -14 to 11,
// base -16 gives 2..15, base 0 gives 0..11, and base 16 gives 0..-5, which is empty. The 64-bit
// base keeps the subtraction from overflowing.
LocalRange local_range(std::int64_t base, std::int32_t box_lo, std::int32_t box_hi) {
  const auto lo = std::max<std::int64_t>(box_lo - base, 0);
  const auto hi = std::min<std::int64_t>(box_hi - base, kChunkSide - 1);
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

}  // namespace

SelectionVolume::SelectionVolume(const Bounds& bounds, const SelectionSize& size, std::int32_t data_version)
    : bounds_(bounds) {
  result_.width = size.width;
  result_.height = size.height;
  result_.length = size.length;
  result_.data_version = data_version;
  // Air must hold index 0 in both the palette and the lookup, because the grid below is filled
  // with 0 and unwritten positions keep it.
  result_.palette.push_back("minecraft:air");
  index_of_.emplace("minecraft:air", 0);
  result_.blocks.assign(size.width * size.height * size.length, 0);
}

std::uint32_t SelectionVolume::palette_index(const std::string& text) {
  // The palette's size before the insert is the index a new text gets, so the push_back must
  // follow to keep index and position equal. A known text keeps its first index.
  auto [it, added] = index_of_.try_emplace(text, static_cast<std::uint32_t>(result_.palette.size()));
  if (added) result_.palette.push_back(text);
  return it->second;
}

void SelectionVolume::merge_section_blocks(const DecodedSection& section, std::int32_t chunk_x,
                                           std::int32_t chunk_z) {
  const std::int64_t base_y = std::int64_t{section.y} * kChunkSide;
  const LocalRange ys = local_range(base_y, bounds_.min_y, bounds_.max_y);
  if (ys.lo > ys.hi) return;
  // Filled before the x and z ranges are tested, so the palette may hold texts that no position in
  // the box uses. Rebuilt for each section, since an index is valid only with its own section's
  // palette.
  mapped_.resize(section.palette.size());
  for (std::size_t i = 0; i < section.palette.size(); ++i) mapped_[i] = palette_index(section.palette[i]);

  const LocalRange xs = local_range(std::int64_t{chunk_x} * kChunkSide, bounds_.min_x, bounds_.max_x);
  const LocalRange zs = local_range(std::int64_t{chunk_z} * kChunkSide, bounds_.min_z, bounds_.max_z);
  if (xs.lo > xs.hi || zs.lo > zs.hi) return;
  // The offsets turn local coordinates into box coordinates. With min_x -14, chunk -1 gives -16 +
  // 14 = -2, so local x 2 lands in column 0.
  const std::int64_t off_x = std::int64_t{chunk_x} * kChunkSide - bounds_.min_x;
  const std::int64_t off_y = base_y - bounds_.min_y;
  const std::int64_t off_z = std::int64_t{chunk_z} * kChunkSide - bounds_.min_z;
  const auto width = static_cast<std::int64_t>(result_.width);
  const auto length = static_cast<std::int64_t>(result_.length);
  for (std::int32_t ly = ys.lo; ly <= ys.hi; ++ly) {
    for (std::int32_t lz = zs.lo; lz <= zs.hi; ++lz) {
      const std::uint16_t* from = &section.indices[static_cast<std::size_t>(ly * 256 + lz * 16)];
      std::uint32_t* to = &result_.blocks[static_cast<std::size_t>(((ly + off_y) * length + (lz + off_z)) * width + off_x)];
      for (std::int32_t lx = xs.lo; lx <= xs.hi; ++lx) to[lx] = mapped_[from[lx]];
    }
  }
}

bool SelectionVolume::all_air() const {
  // Each palette text is tested once, and the grid then looks up the answers; a text that no
  // position uses has no say.
  std::vector<bool> air(result_.palette.size());
  for (std::size_t i = 0; i < air.size(); ++i) air[i] = is_air_block(result_.palette[i]);
  return std::all_of(result_.blocks.begin(), result_.blocks.end(), [&](std::uint32_t i) { return air[i]; });
}

Result<SelectionBlocks> read_selection_blocks(const std::filesystem::path& dimension_dir, const Bounds& bounds,
                                              std::int32_t data_version, bool want_block_entities,
                                              const runtime::CancelFlag& cancel, ExportProgress& progress) {
  auto size = selection_dimensions(bounds);
  if (!size) return fail(std::move(size.error()));
  // Negative coordinates need floor division: -14 lies in chunk -1, where plain division would
  // give 0.
  const std::int32_t first_x = formats::floor_div(bounds.min_x, kChunkSide);
  const std::int32_t last_x = formats::floor_div(bounds.max_x, kChunkSide);
  const std::int32_t first_z = formats::floor_div(bounds.min_z, kChunkSide);
  const std::int32_t last_z = formats::floor_div(bounds.max_z, kChunkSide);
  const auto total = static_cast<std::uint64_t>(last_x - first_x + 1) * static_cast<std::uint64_t>(last_z - first_z + 1);

  SelectionVolume volume(bounds, *size, data_version);
  BlockEntityCollector entities(bounds);
  SectionDecoder decoder;
  DecodedSection section;
  std::uint64_t handled = 0;
  for (std::int32_t cz = first_z; cz <= last_z; ++cz) {
    for (std::int32_t cx = first_x; cx <= last_x; ++cx) {
      Q_TRY(ensure_not_cancelled(cancel));
      auto chunk = formats::read_region_chunk(dimension_dir, cx, cz);
      if (!chunk) return fail(std::move(chunk.error()));
      // An absent chunk is no error: its positions stay air, and it still counts as handled so
      // that progress reaches total.
      if (!*chunk) {
        ++volume.result().missing_chunks;
      } else {
        const formats::NbtValue& root = **chunk;
        const formats::NbtValue& block_data = chunk_block_data(root);
        const auto version = chunk_data_version(root);
        bool converted_legacy = false;
        if (const auto* sections = chunk_sections(block_data)) {
          for (const auto& item : sections->items) {
            auto decoded = decoder.decode(item, version, cancel, section);
            if (!decoded) return fail(std::move(decoded.error()));
            if (!*decoded) continue;
            converted_legacy = converted_legacy || section.legacy;
            volume.merge_section_blocks(section, cx, cz);
          }
        }
        // One converted section is enough to raise the version for the whole result; max keeps a
        // higher starting version.
        if (converted_legacy) {
          volume.result().data_version = std::max(volume.result().data_version, kFlatteningDataVersion);
        }
        if (want_block_entities) Q_TRY(entities.collect(block_data));
      }
      ++handled;
      state::emit_job_progress(progress.app, progress.job_id, kExportStepLabel, handled, total, false, std::nullopt);
    }
  }
  // Comes before the block entities are taken, so a box of nothing but air fails even if some were
  // collected.
  if (volume.all_air()) return fail(kSelectionAllAir);
  volume.result().block_entities = entities.take();
  // result() returns a reference, so without the move the whole grid would be copied.
  return std::move(volume.result());
}

}  // namespace quendari::worlds
