#pragma once
// The commands that show and save an instance's launch options.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "launch/launch_options.hpp"
#include "state/app_context.hpp"

namespace quendari::launch {

// Reads the submitted `options` record: missing keys take their defaults,
// unknown keys are ignored, a value of the wrong type is an argument error.
Result<Options> options_from_arguments(const nlohmann::json& value, std::string_view command);

// Checks the submitted options against the stored ones and answers the record
// to store: address trimmed, Java path canonical, agent names as stored.
Result<Options> check_launch_options(state::AppState& state, const Options& stored, Options submitted);

Result<nlohmann::ordered_json> instance_launch_options_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> save_launch_options_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::launch
