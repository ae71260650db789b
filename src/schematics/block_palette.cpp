/*
 * Checks, normalises and colours block names, and hands out palette slots for them.
 * SchematicPalette::intern looks in the map first, so a name pays for the character check, the
 * empty-block test and the size limit only while it is not stored. Names are kept as given:
 * "stone" and "minecraft:stone" get separate slots, though palette_color gives both the same
 * colour.
 */
#include "schematics/block_palette.hpp"

#include "worlds/block_colors.hpp"

namespace quendari::schematics {

Status check_block_name(std::string_view name) {
  if (name.empty() || name.size() > 512) return fail("原理图方块名称无效。");
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         std::string_view("_:/.[]=-,").find(c) != std::string_view::npos;
    if (!allowed) return fail("原理图方块名称无效。");
  }
  return ok();
}

std::string normalised_block_name(std::string_view name) {
  if (name.find(':') != std::string_view::npos) return std::string(name);
  return "minecraft:" + std::string(name);
}

bool is_empty_block(std::string_view normalised) {
  const std::string_view base = normalised.substr(0, normalised.find('['));
  return worlds::is_air_block(base) || base == "minecraft:structure_void";
}

std::uint32_t palette_color(std::string_view name) {
  const std::string normalised = normalised_block_name(name);
  if (is_empty_block(normalised)) return 0;
  // Setting the top byte keeps the colour of a non-empty block from being 0, the value that marks
  // a cell as empty.
  return worlds::block_map_color(normalised) | 0xFF000000u;
}

SchematicPalette::SchematicPalette() : names_{"minecraft:air"}, slots_{{"minecraft:air", 0}} {}

Result<std::uint16_t> SchematicPalette::intern(std::string_view name) {
  // Names in the map passed the checks when they entered (air is slot 0).
  if (auto found = slots_.find(name); found != slots_.end()) return found->second;
  if (auto checked = check_block_name(name); !checked) return fail(std::move(checked.error()));
  if (is_empty_block(normalised_block_name(name))) return std::uint16_t{0};
  // The + 1 accounts for air in slot 0, so the last slot handed out is 4096.
  if (names_.size() >= kMaxPaletteNames + 1) return fail("原理图调色板超过 4096 种方块，无法预览。");
  const auto slot = static_cast<std::uint16_t>(names_.size());
  names_.emplace_back(name);
  slots_.emplace(std::string(name), slot);
  return slot;
}

}  // namespace quendari::schematics
