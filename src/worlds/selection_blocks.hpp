#pragma once
// The blocks of a selection box, read from the chunks of one dimension: one
// palette of block-state texts (entry 0 air) and one index per position,
// ordered by y, then z, then x; for structure files also the box's block
// entities.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"
#include "platform/runtime/runtime.hpp"
#include "worlds/archive_export.hpp"
#include "worlds/chunk_section.hpp"
#include "worlds/export_selection.hpp"

namespace quendari::worlds {

inline constexpr const char* kSelectionAllAir = "选区内没有可导出的方块，请在地图中选择已生成的区域。";

struct SelectionBlocks {
  std::vector<std::string> palette;
  std::vector<std::uint32_t> blocks;  // (y' * length + z') * width + x'
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t length = 0;
  std::vector<formats::NbtValue> block_entities;
  std::int32_t data_version = 0;
  std::uint32_t missing_chunks = 0;
};

// Reads every chunk of the box's chunk range, row by row along x within each
// z, reporting one step of "读取并导出存档" per chunk. Any damaged section of
// those chunks fails the reading, also above or below the box.
Result<SelectionBlocks> read_selection_blocks(const std::filesystem::path& dimension_dir, const Bounds& bounds,
                                              std::int32_t data_version, bool want_block_entities,
                                              const runtime::CancelFlag& cancel, ExportProgress& progress);

// Adds a decoded section of chunk (chunk_x, chunk_z) to the volume: all its
// palette texts when its heights meet the box, and its blocks inside the box.
class SelectionVolume {
 public:
  SelectionVolume(const Bounds& bounds, const SelectionSize& size, std::int32_t data_version);
  void merge_section_blocks(const DecodedSection& section, std::int32_t chunk_x, std::int32_t chunk_z);
  SelectionBlocks& result() { return result_; }
  bool all_air() const;

 private:
  std::uint32_t palette_index(const std::string& text);
  Bounds bounds_;
  SelectionBlocks result_;
  std::unordered_map<std::string, std::uint32_t> index_of_;
  std::vector<std::uint32_t> mapped_;  // section palette index to volume index
};

}  // namespace quendari::worlds
