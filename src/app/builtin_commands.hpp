#pragma once
// The commands the shell carries out itself, and the page aggregate (snapshot)
// that reads several subsystems.
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/command_binding.hpp"

namespace quendari::app {

// cancel_job {id}
Result<nlohmann::ordered_json> cancel_job_command(state::AppContext& ctx, const nlohmann::json& args);
// open_product_website
Result<nlohmann::ordered_json> open_product_website_command(state::AppContext& ctx, const nlohmann::json& args);

// The application folder's own commands.
std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::app
