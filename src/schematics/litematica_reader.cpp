// Litematica files: up to 32 regions, each with its own palette and blocks
// packed tightly in longs, placed in one box around all of them.
#include <algorithm>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "schematics/format_readers.hpp"

namespace quendari::schematics {

using formats::NbtValue;

namespace {

// The cap is tested before any region is read, so it also bounds the list of Region records.
constexpr std::size_t kMaxRegions = 32;
constexpr std::size_t kMaxProperties = 32;

// low and high are both inclusive corners, whatever the sign of the size. value points into the
// parsed NBT tree, which must outlive the Region because place_region reads the blocks through it.
struct Region {
  const NbtValue* value = nullptr;
  std::array<std::int64_t, 3> low{};
  std::array<std::int64_t, 3> high{};
  std::array<std::uint64_t, 3> extents{};
  std::uint64_t volume = 0;
};

Result<std::array<std::int64_t, 3>> read_xyz(const NbtValue& compound) {
  std::array<std::int64_t, 3> xyz{};
  const std::pair<const char*, const char*> keys[] = {{"x", "区域 X 无效"}, {"y", "区域 Y 无效"}, {"z", "区域 Z 无效"}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = formats::nbt_as_int(formats::nbt_get(compound, keys[i].first));
    if (!value) return fail(keys[i].second);
    xyz[i] = *value;
  }
  return xyz;
}

Result<Region> read_geometry(const NbtValue& value, const PreviewLimits& limits) {
  const auto* position = formats::nbt_get(value, "Position");
  const auto* size = formats::nbt_get(value, "Size");
  if (!position || !size || !position->get_if<formats::NbtCompound>() || !size->get_if<formats::NbtCompound>()) {
    return fail("Litematica 缺少区域位置或尺寸");
  }
  auto p = read_xyz(*position);
  if (!p) return fail(std::move(p.error()));
  auto s = read_xyz(*size);
  if (!s) return fail(std::move(s.error()));
  Region region{&value};
  // On an axis with position 5 and size -3 the end is 5 - 3 + 1 = 3, so low is 3, high is 5 and
  // the extent is 3. With size 3 the end is 7 and the extent is again 3.
  for (std::size_t i = 0; i < 3; ++i) {
    // A negative size reaches from the position towards smaller coordinates.
    const std::int64_t end = (*s)[i] > 0 ? (*p)[i] + (*s)[i] - 1 : (*p)[i] + (*s)[i] + 1;
    region.low[i] = std::min((*p)[i], end);
    region.high[i] = std::max((*p)[i], end);
    region.extents[i] = static_cast<std::uint64_t>((*s)[i] < 0 ? -(*s)[i] : (*s)[i]);
  }
  auto volume = checked_volume(region.extents, limits);
  if (!volume) return fail(std::move(volume.error()));
  region.volume = *volume;
  return region;
}

// "name[key=value,...]" with the properties in byte order.
Result<std::string> block_state_name(const NbtValue& element) {
  auto name = formats::nbt_as_string(formats::nbt_get(element, "Name"));
  if (!name) return fail("Litematica 方块名称缺失");
  const auto* properties = formats::nbt_get(element, "Properties");
  const auto* compound = properties ? properties->get_if<formats::NbtCompound>() : nullptr;
  // Without properties, or with a Properties tag that is no compound, the bare name stands without
  // brackets.
  if (!compound || compound->entries.empty()) return std::move(*name);
  if (compound->entries.size() > kMaxProperties) return fail("方块属性过多，无法预览。");
  std::vector<std::string> pairs;
  pairs.reserve(compound->entries.size());
  for (const auto& entry : compound->entries) {
    if (!is_valid_utf8(entry.name)) return fail("方块属性名称无效");
    auto text = formats::nbt_as_string(&entry.value);
    if (!text) return fail("方块属性无效");
    pairs.push_back(entry.name + "=" + *text);
  }
  // The file may list properties in any order. Sorting makes one state give one text, so
  // {half=top, facing=east} and {facing=east, half=top} both end in [facing=east,half=top] and are
  // interned under the same name.
  std::sort(pairs.begin(), pairs.end());
  std::string full = std::move(*name) + "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) full += ',';
    full += pairs[i];
  }
  full += ']';
  return full;
}

// Translates the region's own palette into slots of the shared one: element i of the result is the
// slot for entry number i. Regions number their blocks independently, so the same entry can mean
// different blocks in two regions and only slots can be compared.
Result<std::vector<std::uint16_t>> region_slots(const NbtValue& region, SchematicPalette& palette) {
  const auto* value = formats::nbt_get(region, "BlockStatePalette");
  const auto* list = value ? value->get_if<formats::NbtList>() : nullptr;
  if (!list || (!list->items.empty() && list->element_tag != static_cast<std::uint8_t>(formats::NbtKind::Compound))) {
    return fail("Litematica 缺少方块调色板。");
  }
  // place_region relies on the list not being empty: it takes slots.size() - 1, which would wrap
  // around at zero.
  if (list->items.empty() || list->items.size() > kMaxPaletteNames) return fail("Litematica 调色板为空或超过 4096 项。");
  std::vector<std::uint16_t> slots;
  slots.reserve(list->items.size());
  for (const auto& element : list->items) {
    auto name = block_state_name(element);
    if (!name) return fail(std::move(name.error()));
    auto slot = palette.intern(*name);
    if (!slot) return fail(std::move(slot.error()));
    slots.push_back(*slot);
  }
  return slots;
}

// Writes one region's non-empty blocks into the box.
Status place_region(const Region& region, const std::vector<std::uint16_t>& slots, const std::array<std::int64_t, 3>& box_low,
                    const std::array<std::uint32_t, 3>& dims, std::vector<std::uint16_t>& blocks) {
  // The entry width follows from the largest index, with a floor of 2 bits. A palette of 5 gives
  // bit_width(4) = 3, 16 gives 4 and 17 gives 5, while 1 or 2 entries still use 2 bits.
  const unsigned bits = std::max(2u, static_cast<unsigned>(std::bit_width(slots.size() - 1)));
  const auto* value = formats::nbt_get(*region.value, "BlockStates");
  const auto* states = value ? value->get_if<formats::NbtLongArray>() : nullptr;
  if (!states) return fail("Litematica 缺少 BlockStates 数据。");
  const std::uint64_t n = region.volume;
  // Rounded up to whole longs: 100 blocks of 3 bits are 300 bits, so (300 + 63) / 64 = 5 longs.
  // The loop below indexes longs without a check of its own and depends on this exact match.
  if (states->items.size() != (n * bits + 63) / 64) return fail("Litematica 位压缩数据长度与尺寸不一致。");

  // Viewed as unsigned so that a right shift fills with zeros. With signed values the sign bit
  // would be copied down and spoil an entry joined from two longs.
  const auto* longs = reinterpret_cast<const std::uint64_t*>(states->items.data());
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const auto [ex, ey, ez] = region.extents;
  // The offsets cannot be negative, since box_low is the minimum over all regions.
  const std::uint64_t ox = static_cast<std::uint64_t>(region.low[0] - box_low[0]);
  const std::uint64_t oy = static_cast<std::uint64_t>(region.low[1] - box_low[1]);
  const std::uint64_t oz = static_cast<std::uint64_t>(region.low[2] - box_low[2]);
  const std::uint64_t width = dims[0], length = dims[2];
  // Runs on through the whole region without padding at row or long boundaries. Entries come with
  // x fastest, then z, then y, so the loops must keep this nesting.
  std::uint64_t bit = 0;
  for (std::uint64_t y = 0; y < ey; ++y) {
    for (std::uint64_t z = 0; z < ez; ++z) {
      // Cell of the row's first block in the box. With a box 10 wide and 8 long and an offset of
      // (2, 1, 3), the first row starts at ((0 + 1) * 8 + (0 + 3)) * 10 + 2 = 112.
      std::uint64_t out = ((y + oy) * length + (z + oz)) * width + ox;
      for (std::uint64_t x = 0; x < ex; ++x, bit += bits, ++out) {
        // With 5-bit entries, entry 12 starts at bit 60: word 0, shift 60. Four bits come from
        // this long and the fifth from the next one, moved up by 64 - 60 = 4.
        const std::uint64_t word = bit >> 6, shift = bit & 63;
        std::uint64_t entry = longs[word] >> shift;
        // An entry that does not fit goes on in the low bits of the next long.
        if (shift + bits > 64) entry |= longs[word + 1] << (64 - shift);
        entry &= mask;
        // The width can express more than the palette holds: 5 entries use 3 bits, so 5, 6 and 7
        // can occur in the data.
        if (entry >= slots.size()) return fail("Litematica 方块编号超出调色板");
        // Slot 0 is not written, so where regions overlap, an empty cell of a later region keeps
        // the block of an earlier one, while a non-empty cell replaces it.
        if (slots[entry] != 0) blocks[out] = slots[entry];
      }
    }
  }
  return ok();
}

}  // namespace

Result<BlockVolume> read_litematica(const NbtValue& root, SchematicPalette& palette, const PreviewLimits& limits) {
  auto version = formats::nbt_as_int(formats::nbt_get(root, "Version"));
  if (!version) return fail("Litematica 缺少格式版本");
  if (*version < 1 || *version > 7) return fail(fmt::format("暂不支持 Litematica v{}，可导入保存但无法预览。", *version));
  const auto* regions_value = formats::nbt_get(root, "Regions");
  const auto* regions = regions_value ? regions_value->get_if<formats::NbtCompound>() : nullptr;
  if (!regions) return fail("Litematica 缺少 Regions 结构。");
  if (regions->entries.empty() || regions->entries.size() > kMaxRegions) {
    return fail("Litematica 区域为空或超过 32 个，不生成预览。");
  }

  // The first pass reads only geometry, so that the box is known and the limits are applied before
  // block memory is allocated.
  std::vector<Region> placed;
  std::uint64_t total = 0;
  for (const auto& entry : regions->entries) {
    auto region = read_geometry(entry.value, limits);
    if (!region) return fail(std::move(region.error()));
    if (__builtin_add_overflow(total, region->volume, &total)) return fail("区域体积溢出");
    // The sum needs its own limit beside the box: regions lying on top of each other make a small
    // box but still have to be decoded one by one.
    if (total > limits.max_volume) {
      return fail(fmt::format("Litematica 所有区域合计超过 {} 格，不生成预览。", limits.max_volume));
    }
    placed.push_back(*region);
  }

  std::array<std::int64_t, 3> low = placed.front().low, high = placed.front().high;
  for (const auto& region : placed) {
    for (std::size_t i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], region.low[i]);
      high[i] = std::max(high[i], region.high[i]);
    }
  }
  BlockVolume volume;
  for (std::size_t i = 0; i < 3; ++i) {
    // Both corners are inclusive, hence the + 1: low -3 and high 4 give a side of 8.
    const std::uint64_t side = static_cast<std::uint64_t>(high[i] - low[i]) + 1;
    // Clamped because plain narrowing would turn a side of 2^32 + 1 into 1 and hide a huge box
    // from the volume check.
    volume.dims[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(side, std::numeric_limits<std::uint32_t>::max()));
  }
  // The box also contains the gaps between regions, so two small regions far apart can pass the
  // total and still fail here.
  auto count = checked_volume(volume.dims, limits);
  if (!count) return fail(std::move(count.error()));
  volume.blocks.assign(*count, 0);

  for (const auto& region : placed) {
    auto slots = region_slots(*region.value, palette);
    if (!slots) return fail(std::move(slots.error()));
    if (auto done = place_region(region, *slots, low, volume.dims, volume.blocks); !done) return fail(std::move(done.error()));
  }
  volume.format = fmt::format("Litematica v{}", *version);
  return volume;
}

}  // namespace quendari::schematics
