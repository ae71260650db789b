#pragma once
// Handlers of the schematic commands.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "schematics/preview_limits.hpp"
#include "state/app_context.hpp"

namespace quendari::schematics {

Result<nlohmann::ordered_json> schematic_thumbnail_command(state::AppContext& ctx, const nlohmann::json& args);

// Whether a failed light-profile load was refused by a limit (the file may
// still be shown under a larger profile).
bool is_limit_refusal(const std::string& message);

}  // namespace quendari::schematics
