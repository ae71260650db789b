#pragma once
// instance_mod_update: applies the update that the background check recorded
// for one jar, after checking again everything the record claims.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::content {

// Arguments `id` (instance) and `name` (the jar's file name in `mods`);
// answers null.
Result<nlohmann::ordered_json> instance_mod_update_command(state::AppContext& ctx, const nlohmann::json& args);

// The update itself, under the operation lock.
Status update_instance_mod(state::AppState& state, const std::string& instance_id, const std::string& name);

}  // namespace quendari::content
