/*
 * Looks up block states by number in a flat array of 256 x 16 slots, filled from the embedded JSON
 * at first use. parse_key turns a key into a slot, parse_table fills the rows or gives up on the
 * whole table, and the lookups read the one shared result.
 */
#include "worlds/legacy_blocks.hpp"

#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quendari::worlds {

extern const std::string_view kLegacyBlockTableJson;

namespace {

constexpr std::size_t kIds = 256;
constexpr std::size_t kDataValues = 16;

// Every key of the table is "<0-255>:<0-15>", so it fits a flat array that a
// section's 4,096 lookups index directly.
struct LegacyTable {
  std::array<std::optional<std::string>, kIds * kDataValues> rows;
  std::size_t size = 0;
};

std::optional<std::size_t> parse_key(std::string_view key) {
  const auto colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned id = 0;
  unsigned data = 0;
  const auto id_text = key.substr(0, colon);
  const auto data_text = key.substr(colon + 1);
  auto [id_end, id_error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  auto [data_end, data_error] = std::from_chars(data_text.data(), data_text.data() + data_text.size(), data);
  // Both end pointers must reach the end of their text, so "17:4x" and "17:" are refused.
  if (id_error != std::errc() || id_end != id_text.data() + id_text.size() || data_error != std::errc() ||
      data_end != data_text.data() + data_text.size() || id >= kIds || data >= kDataValues) {
    return std::nullopt;
  }
  // 17:4 becomes 17 * 16 + 4 = 276.
  return id * kDataValues + data;
}

// A table that does not parse as a whole is empty: a half-read table would
// name some blocks and silently miss others.
LegacyTable parse_table() {
  LegacyTable table;
  const auto document = nlohmann::json::parse(kLegacyBlockTableJson, nullptr, false);
  if (!document.is_object()) return table;
  for (const auto& [key, value] : document.items()) {
    const auto slot = parse_key(key);
    // A taken slot means two spellings of one pair, such as "1:0" and "01:0".
    if (!slot || !value.is_string() || table.rows[*slot]) return LegacyTable{};
    table.rows[*slot] = value.get<std::string>();
    ++table.size;
  }
  return table;
}

const LegacyTable& table() {
  // A function-local static is built once, even when threads race for it, and stays unchanged, so
  // pointers into it remain valid.
  static const LegacyTable parsed = parse_table();
  return parsed;
}

}  // namespace

const std::string* find_legacy_block(std::uint16_t id, std::uint8_t data) {
  // Without the data check 1:16 would land on slot 32, which is 2:0.
  if (id >= kIds || data >= kDataValues) return nullptr;
  const auto& row = table().rows[id * kDataValues + data];
  return row ? &*row : nullptr;
}

Result<std::string> legacy_block_name(std::uint16_t id, std::uint8_t data) {
  if (const auto* name = find_legacy_block(id, data)) return *name;
  return fail(fmt::format("旧版方块 {}:{} 没有可靠的转换映射，请改用 ZIP 导出以保留原始内容。", id, data));
}

std::size_t legacy_block_table_size() { return table().size; }

}  // namespace quendari::worlds
