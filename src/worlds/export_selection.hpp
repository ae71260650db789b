#pragma once
// The export's selection box with its size and per-format limits, the folder
// of a dimension inside a save, and the reading of a save's level.dat.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "formats/nbt_value.hpp"

namespace quendari::worlds {

inline constexpr const char* kSelectionInvalid = "选区坐标无效，请重新框选范围。";
inline constexpr const char* kSelectionHeight = "高度须在 -2048 到 2047 之间。";
inline constexpr const char* kZipSelectionTooWide = "ZIP 选区每边最多 1024 格；更大存档请跳过范围选择并导出完整 ZIP。";
inline constexpr const char* kInvalidDimension = "请选择有效的世界维度。";

inline constexpr std::uint64_t kZipMaxSide = 1024;
inline constexpr std::uint64_t kModelMaxSide = 128;
inline constexpr std::uint64_t kModelMaxHeight = 256;
inline constexpr std::uint64_t kSchemMaxBlocks = 1'048'576;
inline constexpr std::uint64_t kObjMaxBlocks = 262'144;

// Inclusive block coordinates of the box.
struct Bounds {
  std::int32_t min_x = 0;
  std::int32_t max_x = 0;
  std::int32_t min_y = 0;
  std::int32_t max_y = 0;
  std::int32_t min_z = 0;
  std::int32_t max_z = 0;
  bool operator==(const Bounds&) const = default;
};

// All six keys required, each a signed 32-bit integer.
Result<Bounds> bounds_from_json(const nlohmann::json& value);

struct SelectionSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t length = 0;
  bool operator==(const SelectionSize&) const = default;
};

Result<SelectionSize> selection_dimensions(const Bounds& bounds);

// The size within the limits of "zip", "schem" or "obj", or the refusal.
Result<SelectionSize> check_export_selection(const Bounds& bounds, std::string_view format);

// "overworld": the save folder; "nether": its DIM-1; "end": its DIM1 (which
// need not exist).
Result<std::filesystem::path> export_dimension_folder(const std::filesystem::path& save_dir, std::string_view dimension);

// The root value of the save's level.dat.
Result<formats::NbtValue> read_save_level_dat(const std::filesystem::path& save_dir);

}  // namespace quendari::worlds
