/*
 * Declares handlers that share one shape: they take the application context and the JSON arguments
 * and return a JSON reply or a failure text. The binding list hands them out by command name, and
 * tests can also call them directly.
 */
#pragma once
// The instance commands: installation, settings, archive and restore,
// opening the folder, folder import, offline scripts and permanent deletion.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "state/command_binding.hpp"

namespace quendari::install {

std::vector<state::CommandBinding> instance_command_bindings();

// The reply is ordered JSON, so its members keep the order in which they were added.
Result<nlohmann::ordered_json> update_instance_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> archive_instance_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> restore_instance_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> open_instance_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> scan_import_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> import_instance_command(state::AppContext& ctx, const nlohmann::json& args);
Result<nlohmann::ordered_json> offline_launcher_command(state::AppContext& ctx, const nlohmann::json& args);
// Needs the folder path as confirmation in addition to the id.
Result<nlohmann::ordered_json> delete_instance_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::install
