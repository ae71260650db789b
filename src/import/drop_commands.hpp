#pragma once
// The commands of dropped files: inspect, discard, install JARs or a modpack.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::import {

Result<nlohmann::ordered_json> drop_discard_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> drop_inspect_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> drop_install_jars_command(state::AppContext& ctx, const nlohmann::json& args);
// Answers the job id at once; the install runs as that job.
Result<nlohmann::ordered_json> drop_install_pack_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::import
