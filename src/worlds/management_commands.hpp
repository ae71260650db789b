#pragma once
// The commands of the world page that list and change saves of an instance:
// listing and game rules, moves, permanent deletion, the trash folder and
// screenshots. Every handler but the two listings waits for the operation
// lock and holds it until it answers.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::worlds {

Result<nlohmann::ordered_json> list_worlds_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> save_world_rules_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> move_world_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> delete_world_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> list_trash_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> restore_trash_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> delete_screenshot_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::worlds
