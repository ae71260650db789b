#pragma once
// Which files of a save a selection export keeps: the chosen dimension's
// region, entity and point-of-interest files that meet the box, and every
// other file outside those folders.
#include <cstdint>
#include <optional>
#include <string_view>

#include "worlds/export_selection.hpp"

namespace quendari::worlds {

// Inclusive ranges of chunk or region coordinates.
struct CoordinateRange {
  std::int32_t min_x = 0, max_x = 0, min_z = 0, max_z = 0;
  bool contains(std::int64_t x, std::int64_t z) const { return x >= min_x && x <= max_x && z >= min_z && z <= max_z; }
};

CoordinateRange chunk_range(const Bounds& bounds);
CoordinateRange region_range(const Bounds& bounds);

// "DIM-1/" for "nether", "DIM1/" for "end", "" otherwise.
std::string_view dimension_prefix(std::string_view dimension);

// A signed 32-bit decimal with an optional "+" or "-".
std::optional<std::int32_t> parse_i32(std::string_view text);

bool zip_selection_keeps_file(std::string_view relative, std::string_view dimension, const Bounds& bounds);

}  // namespace quendari::worlds
