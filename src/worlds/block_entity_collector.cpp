/*
 * Gathers the block entities of a selection chunk by chunk and rewrites them for a structure file.
 * collect() finds the list, skips entries without a usable position in the box and hands the rest
 * to add(), which replaces the id and position and appends the result. The count and the encoded
 * size add up over calls on the same collector, so the limits hold for the whole selection. The
 * first failure ends the call.
 */
#include "worlds/block_entity_collector.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "formats/nbt_writer.hpp"

namespace quendari::worlds {
namespace {

using formats::NbtCompound;
using formats::NbtList;
using formats::NbtValue;

// The old names whose block entity kept its meaning under a new name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kOldIds{{
    {"Sign", "sign"},
    {"Trap", "dispenser"},
    {"Chest", "chest"},
    {"Hopper", "hopper"},
    {"Furnace", "furnace"},
    {"Control", "command_block"},
    {"Cauldron", "brewing_stand"},
    {"MobSpawner", "mob_spawner"},
    {"EnderChest", "ender_chest"},
}};

// Both ends belong to the range, so a box from 0 to 15 accepts 0 and 15.
bool inside(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

std::optional<std::string> schematic_block_entity_id(std::string_view id) {
  if (id.empty()) return std::nullopt;
  if (id.find(':') != std::string_view::npos) return std::string(id);
  for (const auto& [old_name, new_name] : kOldIds) {
    // The match is exact and case-sensitive: "Sign" becomes "minecraft:sign", while "sign" without
    // a namespace finds no row and gives nothing.
    if (id == old_name) return "minecraft:" + std::string(new_name);
  }
  return std::nullopt;
}

Status BlockEntityCollector::collect(const NbtValue& block_data) {
  const NbtValue* list_value = formats::nbt_get(block_data, "block_entities");
  if (!list_value) list_value = formats::nbt_get(block_data, "TileEntities");
  const auto* list = list_value ? list_value->get_if<NbtList>() : nullptr;
  // A chunk without such a list, or with another type under the key, simply contributes nothing.
  if (!list) return ok();
  for (const auto& entry : list->items) {
    if (!entry.get_if<NbtCompound>()) continue;
    const auto x = formats::nbt_as_int(formats::nbt_get(entry, "x"));
    const auto y = formats::nbt_as_int(formats::nbt_get(entry, "y"));
    const auto z = formats::nbt_as_int(formats::nbt_get(entry, "z"));
    if (!x || !y || !z || !inside(*x, bounds_.min_x, bounds_.max_x) || !inside(*y, bounds_.min_y, bounds_.max_y) ||
        !inside(*z, bounds_.min_z, bounds_.max_z)) {
      continue;
    }
    Q_TRY(add(entry, *x, *y, *z));
  }
  return ok();
}

Status BlockEntityCollector::add(const NbtValue& source, std::int32_t x, std::int32_t y, std::int32_t z) {
  const auto id_text = formats::nbt_as_string(formats::nbt_get(source, "id"));
  auto id = id_text ? schematic_block_entity_id(*id_text) : std::nullopt;
  // One entry whose id is missing or unknown fails the whole collection instead of being left out
  // silently.
  if (!id) return fail(kLegacyBlockEntity);

  NbtCompound converted(formats::nbt_entries_without_position(source.get_if<NbtCompound>()->entries));
  converted.entries.push_back({"Id", NbtValue(std::move(*id))});
  // Relative coordinates are small: the box is at most 128 x 256 x 128 here.
  converted.entries.push_back(
      {"Pos", NbtValue(formats::NbtIntArray{{x - bounds_.min_x, y - bounds_.min_y, z - bounds_.min_z}})});
  NbtValue value(std::move(converted));

  // The value is encoded just to measure it; the same buffer serves the next entry.
  scratch_.clear();
  Q_TRY(formats::write_nbt_value(scratch_, value));
  encoded_bytes_ += scratch_.size();
  // Tested before the append, so the 4,096th entry is still accepted and the 4,097th fails. The
  // byte total already includes the current entry and may equal the limit.
  if (entities_.size() >= kMaxBlockEntities || encoded_bytes_ > kMaxBlockEntityBytes) return fail(kTooManyBlockEntities);
  entities_.push_back(std::move(value));
  return ok();
}

}  // namespace quendari::worlds
