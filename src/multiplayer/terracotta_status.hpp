#pragma once
// terracotta_status: whether the reviewed outside tool is supported by this
// build, its version and download size, and whether it is already installed.
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

// data folder / "components" / "terracotta" / version / name.
std::filesystem::path terracotta_release_dir(const std::filesystem::path& data_dir, std::string_view version,
                                             std::string_view name);

// {"supported", "version", "archive_bytes", "cached"} for the record (or its absence).
nlohmann::ordered_json terracotta_status(const std::filesystem::path& data_dir,
                                         const std::optional<TerracottaRelease>& release);

Result<nlohmann::ordered_json> terracotta_status_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
