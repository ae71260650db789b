#pragma once
// The commands that act on a pending plan: run it, drop it, or fill in the
// instance the player picked for it.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::planner {

inline constexpr std::uint64_t kMaxPlanAgeSecs = 600;
// These commands may come before start-up has loaded the state.
inline constexpr const char* kLauncherNotReady = "启动器尚未完成启动，请稍后重试。";

Result<nlohmann::ordered_json> execute_plan_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> discard_plan_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> select_plan_instance_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::planner
