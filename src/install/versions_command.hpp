#pragma once
// The commands that list the game's versions: `versions` fetches the manifest
// and stores the catalogue, `versions_cached` answers at once from that file.
#include <cstdint>
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::install {

// Where the catalogue lives under the data folder.
inline constexpr const char* VERSION_CATALOG_FILE = "catalog/versions.json";
// Largest cached catalogue answered; exactly this many bytes is read.
inline constexpr std::uint64_t CACHED_CATALOG_MAX_BYTES = 2097152;

// The built-in list answered when there is no usable catalogue file.
nlohmann::ordered_json builtin_version_catalog();

// The catalogue file under `data_dir` as it is, or the built-in list when it
// is missing, unreadable, too large or not JSON.
nlohmann::ordered_json read_cached_catalog(const std::filesystem::path& data_dir);

// versions: fetches the manifest, writes catalog/versions.json, answers the catalogue.
Result<nlohmann::ordered_json> versions_command(state::AppContext& ctx, const nlohmann::json& args);
// versions_cached: never fails.
Result<nlohmann::ordered_json> versions_cached_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::install
