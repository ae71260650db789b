#pragma once
// The start button: one job step around start_and_watch_game.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::launch {

inline constexpr const char* kLaunchStepLabel = "启动游戏进程";

Result<nlohmann::ordered_json> launch_instance_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::launch
