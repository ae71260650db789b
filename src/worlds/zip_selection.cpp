/*
 * Decides from the path text alone whether a file of a world belongs in a selection of one
 * dimension and a block area. Files outside the region, entities and poi folders are kept unless
 * they belong to another dimension; the others must carry coordinates in their names that fall
 * inside the area, counted in chunks or regions. The functions share no state.
 */
#include "worlds/zip_selection.hpp"

#include <charconv>
#include <vector>

#include "formats/region_chunk.hpp"

namespace quendari::worlds {

// Floor division matters below zero: block -1 lies in chunk -1, where plain division would give 0.
CoordinateRange chunk_range(const Bounds& b) {
  using formats::floor_div;
  return {floor_div(b.min_x, 16), floor_div(b.max_x, 16), floor_div(b.min_z, 16), floor_div(b.max_z, 16)};
}

CoordinateRange region_range(const Bounds& b) {
  using formats::floor_div;
  return {floor_div(b.min_x, 512), floor_div(b.max_x, 512), floor_div(b.min_z, 512), floor_div(b.max_z, 512)};
}

std::string_view dimension_prefix(std::string_view dimension) {
  if (dimension == "nether") return "DIM-1/";
  if (dimension == "end") return "DIM1/";
  return "";
}

// from_chars accepts a minus but no plus, so a plus is removed first, and "+-5" is refused because
// it would otherwise read as -5. The whole text must be used up: "5.0" stops at the dot and fails,
// as does a value beyond 32 bits.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool zip_selection_keeps_file(std::string_view path, std::string_view dimension, const Bounds& bounds) {
  if (path.starts_with("dimensions/")) return false;
  if (path.starts_with("DIM-1/") && dimension != "nether") return false;
  if (path.starts_with("DIM1/") && dimension != "end") return false;
  const std::string_view prefix = dimension_prefix(dimension);
  const bool inside_dimension = !prefix.empty() && path.starts_with(prefix);
  const std::string_view rest = inside_dimension ? path.substr(prefix.size()) : path;
  if (!rest.starts_with("region/") && !rest.starts_with("entities/") && !rest.starts_with("poi/")) return true;
  // For the nether or the end, a region folder at the top level belongs to another dimension.
  if (!prefix.empty() && !inside_dimension) return false;

  const std::string_view file = rest.substr(rest.rfind('/') + 1);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = file.find('.', start);
    // Empty parts are kept, so "r.0..mca" still has four parts and is then refused for its empty
    // coordinate.
    parts.push_back(file.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return false;
  const auto x = parse_i32(parts[1]);
  const auto z = parse_i32(parts[2]);
  if (!x || !z) return false;
  if (parts[0] == "c" && parts[3] == "mcc") return chunk_range(bounds).contains(*x, *z);
  if (parts[0] == "r" && parts[3] == "mca") return region_range(bounds).contains(*x, *z);
  return false;
}

}  // namespace quendari::worlds
