#pragma once
// The block entities of a selection in structure-file form: new ids for old
// ones, the position as `Pos` relative to the box, at most 4,096 entries and
// 16 MiB of encoded NBT.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"
#include "worlds/export_selection.hpp"

namespace quendari::worlds {

inline constexpr const char* kLegacyBlockEntity = "旧版方块实体无法可靠转换，请使用 ZIP 导出。";
inline constexpr const char* kTooManyBlockEntities = "选区内方块实体数据过多，请缩小范围或使用 ZIP 导出。";

inline constexpr std::size_t kMaxBlockEntities = 4096;
inline constexpr std::uint64_t kMaxBlockEntityBytes = 16 * 1024 * 1024;

class BlockEntityCollector {
 public:
  explicit BlockEntityCollector(const Bounds& bounds) : bounds_(bounds) {}

  // Takes the entries of a chunk's `block_entities` (else `TileEntities`)
  // whose position lies inside the box, in their order.
  Status collect(const formats::NbtValue& block_data);

  std::vector<formats::NbtValue> take() { return std::move(entities_); }

 private:
  Status add(const formats::NbtValue& source, std::int32_t x, std::int32_t y, std::int32_t z);

  Bounds bounds_;
  std::vector<formats::NbtValue> entities_;
  std::uint64_t encoded_bytes_ = 0;
  std::string scratch_;
};

// "minecraft:<new name>" for an id written before 1.13 without a namespace;
// ids with ":" stay. Nothing for an empty or unknown old id.
std::optional<std::string> schematic_block_entity_id(std::string_view id);

}  // namespace quendari::worlds
