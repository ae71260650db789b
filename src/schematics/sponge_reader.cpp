// Sponge schematics, versions 1 to 3: a palette of names to numbers and one
// variable-length number per block.
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "schematics/format_readers.hpp"

namespace quendari::schematics {

using formats::NbtValue;

namespace {

// Palette numbers to slots: a table when the numbers are small (they almost
// always run from 0), a hash map otherwise.
class PaletteNumbers {
 public:
  static constexpr std::int32_t kTableLimit = 1 << 16;

  // The number must not be negative, which read_palette checks first; the casts to size_t depend
  // on it. The map keeps every number, so it alone finds duplicates.
  Status add(std::int32_t number, std::uint16_t slot) {
    if (!map_.emplace(number, slot).second) return fail("调色板存在重复编号，无法预览。");
    if (number < kTableLimit) {
      // Gaps are filled with -1: adding number 5 first makes six entries, with 0 to 4 unknown.
      if (table_.size() <= static_cast<std::size_t>(number)) table_.resize(static_cast<std::size_t>(number) + 1, -1);
      table_[static_cast<std::size_t>(number)] = slot;
    }
    return ok();
  }

  // The slot, or -1.
  std::int32_t find(std::uint32_t number) const {
    if (number < table_.size()) return table_[number];
    // Any added number below the limit would have grown the table past it, so one that falls
    // outside the table is unknown. Numbers above INT32_MAX cannot be keys and would change value
    // in the cast.
    if (number < static_cast<std::uint32_t>(kTableLimit) || number > INT32_MAX) return -1;
    auto found = map_.find(static_cast<std::int32_t>(number));
    return found == map_.end() ? -1 : found->second;
  }

 private:
  // Entries are wider than the 16-bit slots so that -1 can mean absent.
  std::vector<std::int32_t> table_;
  std::unordered_map<std::int32_t, std::uint16_t> map_;
};

// Names go into the caller's palette as they are read, and those already added stay there if a
// later entry fails.
Result<PaletteNumbers> read_palette(const NbtValue& container, SchematicPalette& palette) {
  const auto* entries = formats::nbt_get(container, "Palette");
  const auto* compound = entries ? entries->get_if<formats::NbtCompound>() : nullptr;
  if (!compound) return fail("原理图缺少调色板。");
  if (compound->entries.empty() || compound->entries.size() > kMaxPaletteNames) {
    return fail("原理图调色板超过 4096 种方块或为空，无法预览。");
  }
  PaletteNumbers numbers;
  for (const auto& entry : compound->entries) {
    auto number = formats::nbt_as_int(&entry.value);
    if (!number || *number < 0) return fail("调色板编号无效");
    if (!is_valid_utf8(entry.name)) return fail("方块名称编码无效");
    auto slot = palette.intern(entry.name);
    if (!slot) return fail(std::move(slot.error()));
    if (auto added = numbers.add(*number, *slot); !added) return fail(std::move(added.error()));
  }
  return numbers;
}

// Exactly `count` varints, each looked up in the palette.
Status read_block_data(const std::vector<std::int8_t>& data, std::uint64_t count, const PaletteNumbers& numbers,
                       std::vector<std::uint16_t>& blocks) {
  // Read as unsigned, because a signed byte with its high bit set would be negative and pass the
  // overflow test below.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t size = data.size();
  std::size_t at = 0;
  blocks.resize(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint32_t value = 0;
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
    for (int shift = 0;; shift += 7) {
      if (at >= size) return fail("原理图方块数据不完整");
      const std::uint8_t byte = bytes[at++];
      // Four bytes have filled 28 bits, so the fifth may add only 4 more. The test also rules out
      // a continuation bit there, which ends the loop by the fifth byte.
      if (shift == 28 && byte > 15) return fail("方块 varint 数据溢出。");
      value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    const std::int32_t slot = numbers.find(value);
    if (slot < 0) return fail("方块引用了不存在的调色板编号");
    blocks[k] = static_cast<std::uint16_t>(slot);
  }
  // Leftover bytes mean the data and the dimensions disagree, so they are refused too.
  if (at != size) return fail("方块数据数量与原理图尺寸不一致。");
  return ok();
}

}  // namespace

Result<BlockVolume> read_sponge(const NbtValue& schematic, SchematicPalette& palette, const PreviewLimits& limits) {
  auto version = formats::nbt_as_int(formats::nbt_get(schematic, "Version"));
  if (!version) return fail("原理图缺少格式版本");
  if (*version < 1 || *version > 3) return fail(fmt::format("暂不支持 Sponge v{} 格式，可导入保存但无法预览。", *version));

  auto sides = read_sides(schematic);
  if (!sides) return fail(std::move(sides.error()));
  // The volume is checked against the limits before read_block_data sizes its output by this
  // count.
  auto count = checked_volume(*sides, limits);
  if (!count) return fail(std::move(count.error()));
  BlockVolume volume;
  volume.dims = *sides;

  // Version 3 nests the palette and the block data under Blocks, while the sides are read from the
  // outer compound in each version.
  const NbtValue* container = &schematic;
  if (*version == 3) {
    container = formats::nbt_get(schematic, "Blocks");
    if (!container) return fail("Sponge v3 缺少 Blocks 结构");
  }
  // Must come before the block data, whose numbers mean nothing without this lookup.
  auto numbers = read_palette(*container, palette);
  if (!numbers) return fail(std::move(numbers.error()));
  const auto* data_value = formats::nbt_get(*container, *version == 3 ? "Data" : "BlockData");
  const auto* data = data_value ? data_value->get_if<formats::NbtByteArray>() : nullptr;
  if (!data) return fail("原理图缺少方块数据。");
  if (auto read = read_block_data(data->items, *count, *numbers, volume.blocks); !read) return fail(std::move(read.error()));
  volume.format = fmt::format("Sponge v{}", *version);
  return volume;
}

}  // namespace quendari::schematics
