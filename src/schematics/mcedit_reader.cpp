// MCEdit and Schematica files: numeric block ids and data values, ids above
// 255 carried in the AddBlocks nibbles, names from the file's own id map or
// the built-in legacy table.
#include <charconv>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "schematics/format_readers.hpp"
#include "worlds/legacy_blocks.hpp"

namespace quendari::schematics {

using formats::NbtValue;

namespace {

constexpr std::int32_t kMaxLegacyId = 4'095;
constexpr const char* kBadLegacyId = "旧版方块编号无效";
constexpr const char* kBadLegacyName = "旧版方块名称无效";

using IdNames = std::unordered_map<std::uint16_t, std::string>;

// A decimal id with an optional leading plus sign.
std::optional<std::int32_t> decimal_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars would accept a minus sign, so the first character has to be a digit: "+12" gives
  // 12, while "-5" and "+-5" give nothing.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses trailing text such as "12a" as well as numbers too large for 32 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The two maps run in opposite directions: SchematicaMapping has names as keys and ids as values,
// BlockIDs has ids as keys and names as values. SchematicaMapping wins if it is a compound. A file
// with neither gives an empty map, not an error.
Result<IdNames> read_id_names(const NbtValue& root) {
  IdNames names;
  const auto* mapping = formats::nbt_get(root, "SchematicaMapping");
  const bool by_name = mapping && mapping->get_if<formats::NbtCompound>();
  if (!by_name) mapping = formats::nbt_get(root, "BlockIDs");
  const auto* compound = mapping ? mapping->get_if<formats::NbtCompound>() : nullptr;
  if (!compound) return names;
  if (compound->entries.size() > kMaxPaletteNames) return fail("旧版调色板过大，无法预览。");
  for (const auto& entry : compound->entries) {
    std::optional<std::int32_t> id;
    std::optional<std::string> name;
    if (by_name) {
      id = formats::nbt_as_int(&entry.value);
      if (!id || *id < 0 || *id > kMaxLegacyId) return fail(kBadLegacyId);
      if (!is_valid_utf8(entry.name)) return fail(kBadLegacyName);
      name = entry.name;
    } else {
      id = decimal_id(entry.name);
      if (!id || *id < 0 || *id > kMaxLegacyId) return fail(kBadLegacyId);
      name = formats::nbt_as_string(&entry.value);
      if (!name) return fail(kBadLegacyName);
    }
    // The range check above keeps this cast from losing bits. If an id occurs twice, the later
    // name replaces the earlier.
    names[static_cast<std::uint16_t>(*id)] = std::move(*name);
  }
  return names;
}

// The file's map is asked by id alone, so all data values of a mapped id share one name. The
// built-in table also uses the data value. An id unknown to both still gets a distinct name, such
// as legacy:block_300_2.
std::string legacy_name(const IdNames& names, std::uint16_t id, std::uint8_t data) {
  if (auto found = names.find(id); found != names.end()) return found->second;
  if (const std::string* known = worlds::find_legacy_block(id, data)) return *known;
  return fmt::format("legacy:block_{}_{}", id, data);
}

// Null stands for a missing tag and for one of another type alike. The result points into root.
const std::vector<std::int8_t>* byte_array(const NbtValue& root, std::string_view key) {
  const auto* value = formats::nbt_get(root, key);
  const auto* array = value ? value->get_if<formats::NbtByteArray>() : nullptr;
  return array ? &array->items : nullptr;
}

}  // namespace

Result<BlockVolume> read_mcedit(const NbtValue& root, SchematicPalette& palette, const PreviewLimits& limits) {
  auto sides = read_sides(root);
  if (!sides) return fail(std::move(sides.error()));
  auto count = checked_volume(*sides, limits);
  if (!count) return fail(std::move(count.error()));
  const std::uint64_t n = *count;

  const auto* ids = byte_array(root, "Blocks");
  const auto* data = byte_array(root, "Data");
  if (!ids || !data) return fail("原理图缺少方块数据。");
  // The block loop indexes both arrays up to n - 1 without further checks.
  if (ids->size() != n || data->size() != n) return fail("旧版原理图方块数量与尺寸不一致。");
  if (formats::nbt_get(root, "Add")) return fail("这个早期 Schematica Add 编码尚不支持，可导入保存。");
  const std::vector<std::int8_t>* add_blocks = nullptr;
  // Presence is tested apart from the type, so an AddBlocks tag that is no byte array is refused
  // instead of being taken as absent.
  if (formats::nbt_get(root, "AddBlocks")) {
    add_blocks = byte_array(root, "AddBlocks");
    // One byte serves two blocks, and an odd count leaves half of the last byte unused: 5 blocks
    // need 3 bytes.
    if (!add_blocks || add_blocks->size() != (n + 1) / 2) return fail("AddBlocks 数据长度无效。");
  }
  auto names = read_id_names(root);
  if (!names) return fail(std::move(names.error()));

  BlockVolume volume;
  volume.dims = *sides;
  volume.blocks.resize(n);
  // (id, data) to slot + 1; 0 = not seen yet. Ids have 12 bits, data 4.
  std::vector<std::uint32_t> seen(std::size_t{1} << 16, 0);
  for (std::uint64_t k = 0; k < n; ++k) {
    std::uint16_t high = 0;
    if (add_blocks) {
      const auto packed = static_cast<std::uint8_t>((*add_blocks)[k / 2]);
      // Even blocks take the low nibble, odd ones the high. A packed 0x21 with two Blocks bytes of
      // 0x05 gives ids 0x105 = 261 and 0x205 = 517.
      high = (k % 2 == 0) ? (packed & 0x0F) : (packed >> 4);
    }
    // The signed byte is made unsigned first; otherwise -1 would extend its sign over the high
    // nibble instead of counting as 255.
    const auto id = static_cast<std::uint16_t>(high << 8 | static_cast<std::uint8_t>((*ids)[k]));
    const auto value = static_cast<std::uint8_t>((*data)[k] & 0x0F);
    // Id 261 with data 3 lands at 261 * 16 + 3 = 4179. The largest pair, 4095 and 15, lands on
    // 65535, the last element.
    std::uint32_t& known = seen[static_cast<std::size_t>(id) << 4 | value];
    if (known == 0) {
      auto slot = palette.intern(legacy_name(*names, id, value));
      if (!slot) return fail(std::move(slot.error()));
      known = static_cast<std::uint32_t>(*slot) + 1;
    }
    volume.blocks[k] = static_cast<std::uint16_t>(known - 1);
  }
  volume.format = "MCEdit / Schematica";
  return volume;
}

}  // namespace quendari::schematics
