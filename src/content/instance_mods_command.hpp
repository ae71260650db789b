#pragma once
// instance_mods: the mods of an instance with what the last update check
// found for each unchanged jar.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/instance_caches.hpp"
#include "content/local_mod.hpp"
#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

// Copies project, version, update and icon from the first row with the same
// file and stamp into each scanned record.
void join_update_rows(std::vector<LocalMod>& scanned, const Cache& cache);

// Argument `id`; answers the joined records as a JSON array.
Result<nlohmann::ordered_json> instance_mods_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::content
