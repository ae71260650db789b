/*
 * Collects the facts the export dialog shows for one save. The command resolves the instance and
 * save name to a folder first, and only then reads level.dat and probes the dimension folders as
 * blocking work. A failed lookup or an unreadable level.dat ends the call with its error, while a
 * missing field merely takes a default.
 */
#include "worlds/export_info.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "formats/nbt_value.hpp"
#include "worlds/blocking_work.hpp"
#include "worlds/export_selection.hpp"
#include "worlds/save_folder.hpp"

namespace quendari::worlds {
namespace {

// From this data version on, worlds reach from -64 to 319.
constexpr std::int32_t kTallWorldsVersion = 2825;

struct Dimension {
  const char* id;
  const char* name;
};
// The order here is the order of the answer.
constexpr Dimension kDimensions[] = {{"overworld", "主世界"}, {"nether", "下界"}, {"end", "末地"}};

nlohmann::ordered_json export_limits() {
  nlohmann::ordered_json limits;
  limits["zip_horizontal"] = kZipMaxSide;
  limits["max_horizontal"] = kModelMaxSide;
  limits["max_height"] = kModelMaxHeight;
  limits["schem"] = kSchemMaxBlocks;
  limits["obj"] = kObjMaxBlocks;
  return limits;
}

}  // namespace

nlohmann::ordered_json export_dimensions_present(const std::filesystem::path& save_dir) {
  auto present = nlohmann::ordered_json::array();
  for (const auto& dimension : kDimensions) {
    auto folder = export_dimension_folder(save_dir, dimension.id);
    std::error_code ec;
    // With an error code, is_directory returns false for a path it cannot examine instead of
    // throwing, so such a dimension is left out and the rest are still listed.
    if (!folder || !std::filesystem::is_directory(*folder / "region", ec)) continue;
    nlohmann::ordered_json entry;
    entry["id"] = dimension.id;
    entry["name"] = dimension.name;
    present.push_back(std::move(entry));
  }
  return present;
}

Result<nlohmann::ordered_json> read_export_info(const std::filesystem::path& save_dir) {
  auto root = read_save_level_dat(save_dir);
  if (!root) return fail(std::move(root.error()));
  const auto& data = level_data_compound(*root);
  auto number = [&](const char* key, std::int32_t fallback) {
    // Each field falls back by itself: a SpawnX stored as a Long gives 0 without touching SpawnY
    // or SpawnZ.
    return formats::nbt_as_int(formats::nbt_get(data, key)).value_or(fallback);
  };
  // Without a version this is 0, which selects the 0 to 255 range below.
  const std::int32_t data_version = number("DataVersion", 0);
  const bool tall = data_version >= kTallWorldsVersion;
  nlohmann::ordered_json info;
  info["data_version"] = data_version;
  info["spawn_x"] = number("SpawnX", 0);
  info["spawn_y"] = number("SpawnY", 64);
  info["spawn_z"] = number("SpawnZ", 0);
  info["min_y"] = tall ? -64 : 0;
  info["max_y"] = tall ? 319 : 255;
  info["dimensions"] = export_dimensions_present(save_dir);
  info["limits"] = export_limits();
  return info;
}

Result<nlohmann::ordered_json> world_export_info(state::AppContext& ctx, const nlohmann::json& args) {
  auto save_dir = resolve_save_folder(*ctx.state, args.at("id").get<std::string>(), args.at("name").get<std::string>());
  if (!save_dir) return fail(std::move(save_dir.error()));
  // The path is copied into the closure, so the work does not depend on this frame's save_dir.
  return run_blocking<nlohmann::ordered_json>([dir = *save_dir] { return read_export_info(dir); },
                                              kExportInfoInterrupted);
}

}  // namespace quendari::worlds
