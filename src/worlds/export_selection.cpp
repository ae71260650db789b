/*
 * Turns an export request into checked values: JSON becomes Bounds, Bounds become a size, and the
 * size is held against the limits of the format. check_export_selection calls selection_dimensions
 * first, so it works on ranges already known to be ordered and bounded. The folder and level.dat
 * helpers build paths below the save through confine_relative_path.
 */
#include "worlds/export_selection.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/level_dat.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"

namespace quendari::worlds {
namespace {

constexpr std::int64_t kCoordinateLimit = 30'000'000;

bool axis_valid(std::int32_t min, std::int32_t max) {
  return min <= max && min >= -kCoordinateLimit && max <= kCoordinateLimit;
}

// Needs min <= max. Widening comes before the subtraction because the span of two 32-bit values
// can exceed 32 bits, and the 1 counts both end blocks: -1 to 0 gives 2.
std::uint64_t side(std::int32_t min, std::int32_t max) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min + 1);
}

}  // namespace

Result<Bounds> bounds_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail(state::invalid_type_detail(value, "struct Bounds"));
  Bounds bounds;
  const std::array<std::pair<const char*, std::int32_t*>, 6> fields = {{{"min_x", &bounds.min_x},
                                                                        {"max_x", &bounds.max_x},
                                                                        {"min_y", &bounds.min_y},
                                                                        {"max_y", &bounds.max_y},
                                                                        {"min_z", &bounds.min_z},
                                                                        {"max_z", &bounds.max_z}}};
  // The array order decides which missing or bad key is reported first; keys outside it are
  // ignored.
  for (const auto& [key, target] : fields) {
    auto it = value.find(key);
    if (it == value.end()) return fail(fmt::format("missing field `{}`", key));
    if (!it->is_number_integer()) return fail(state::invalid_type_detail(*it, "i32"));
    // Unsigned values are compared as unsigned: read as int64, 18446744073709551615 would turn
    // into -1 and seem to fit.
    const bool fits = it->is_number_unsigned()
                          ? it->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                          : it->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                it->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) return fail(state::invalid_value_detail(*it, "i32"));
    *target = static_cast<std::int32_t>(it->get<std::int64_t>());
  }
  return bounds;
}

Result<SelectionSize> selection_dimensions(const Bounds& b) {
  if (!axis_valid(b.min_x, b.max_x) || !axis_valid(b.min_y, b.max_y) || !axis_valid(b.min_z, b.max_z)) {
    return fail(kSelectionInvalid);
  }
  // With min <= max already proved, these two comparisons bound both ends, and the height is at
  // most 4096.
  if (b.min_y < -2048 || b.max_y > 2047) return fail(kSelectionHeight);
  return SelectionSize{side(b.min_x, b.max_x), side(b.min_y, b.max_y), side(b.min_z, b.max_z)};
}

Result<SelectionSize> check_export_selection(const Bounds& bounds, std::string_view format) {
  auto size = selection_dimensions(bounds);
  if (!size) return size;
  if (format == "zip") {
    if (size->width > kZipMaxSide || size->length > kZipMaxSide) return fail(kZipSelectionTooWide);
    return size;
  }
  // Every format name other than "zip" and "obj" gets the schem limit.
  const std::uint64_t limit = format == "obj" ? kObjMaxBlocks : kSchemMaxBlocks;
  // The side checks come first, so the product is at most 128 x 256 x 128 = 4,194,304 and cannot
  // overflow. For schem, 128 x 65 x 128 = 1,064,960 is over 1,048,576 although each side is
  // allowed.
  if (size->width > kModelMaxSide || size->length > kModelMaxSide || size->height > kModelMaxHeight ||
      size->width * size->height * size->length > limit) {
    return fail(fmt::format("选区过大：宽、长最多 128 格，高最多 256 格；此格式最多 {} 个方块，请缩小范围。", limit));
  }
  return size;
}

Result<std::filesystem::path> export_dimension_folder(const std::filesystem::path& save_dir,
                                                      std::string_view dimension) {
  if (dimension == "overworld") return save_dir;
  if (dimension == "nether") return state::confine_relative_path(save_dir, "DIM-1");
  if (dimension == "end") return state::confine_relative_path(save_dir, "DIM1");
  return fail(kInvalidDimension);
}

Result<formats::NbtValue> read_save_level_dat(const std::filesystem::path& save_dir) {
  auto path = state::confine_relative_path(save_dir, "level.dat");
  if (!path) return fail(std::move(path.error()));
  auto root = formats::read_level_dat(*path);
  if (!root) return fail(std::move(root.error()));
  // The root's name is dropped here, while write_level_dat takes an NbtRoot with its name.
  return std::move(root->value);
}

}  // namespace quendari::worlds
