#pragma once
// What the export dialog needs before a save is exported: data version, spawn,
// the height range of its blocks, the dimensions holding region files and the
// fixed size limits of each export format.
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::worlds {

inline constexpr const char* kExportInfoInterrupted = "读取存档信息中断";

// The dimensions whose "region" folder exists, as {id, name}, in the order
// overworld, nether, end.
nlohmann::ordered_json export_dimensions_present(const std::filesystem::path& save_dir);

// The ExportInfo record of a resolved save folder.
Result<nlohmann::ordered_json> read_export_info(const std::filesystem::path& save_dir);

// Command `world_export_info` {id, name}.
Result<nlohmann::ordered_json> world_export_info(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::worlds
