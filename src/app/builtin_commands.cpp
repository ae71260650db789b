/*
 * Wraps job cancelling and opening the website as handlers of the shared command signature, and
 * lists them with the settings and snapshot handlers under the names callers use.
 */
#include "app/builtin_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/settings_command.hpp"
#include "app/snapshot.hpp"
#include "platform/desktop_open.hpp"
#include "state/jobs.hpp"

namespace quendari::app {

Result<nlohmann::ordered_json> cancel_job_command(state::AppContext& ctx, const nlohmann::json& args) {
  // `at` and `get` throw on a missing or non-text id; the command table declares it as required
  // text.
  const auto id = args.at("id").get<std::string>();
  Q_TRY(state::cancel_job(*ctx.state, id));
  return nullptr;
}

Result<nlohmann::ordered_json> open_product_website_command(state::AppContext&, const nlohmann::json&) {
  Q_TRY(platform::open_product_website());
  return nullptr;
}

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"cancel_job", cancel_job_command},
      {"open_product_website", open_product_website_command},
      {"save_settings", save_settings_command},
      {"snapshot", snapshot_command},
  };
}

}  // namespace quendari::app
