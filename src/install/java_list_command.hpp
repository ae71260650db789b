#pragma once
// The command behind the settings page's Java list.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::install {

// Arguments: `refresh` (boolean, optional). Answer: [{"path", "major"}, ...].
Result<nlohmann::ordered_json> list_java_installations_command(state::AppContext& context, const nlohmann::json& args);

}  // namespace quendari::install
