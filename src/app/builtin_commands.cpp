#include "app/builtin_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "backup/device_fingerprint.hpp"
#include "net/provider_test_command.hpp"
#include "net/settings_command.hpp"
#include "net/snapshot.hpp"
#include "net/versions_command.hpp"
#include "platform/desktop_open.hpp"
#include "state/credentials.hpp"
#include "state/jobs.hpp"

namespace quendari::app {

Result<nlohmann::ordered_json> cancel_job_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto id = args.at("id").get<std::string>();
  if (!ctx.state) return fail(kStateNotReady);
  Q_TRY(state::cancel_job(*ctx.state, id));
  return nullptr;
}

Result<nlohmann::ordered_json> open_product_website_command(state::AppContext&, const nlohmann::json&) {
  Q_TRY(platform::open_product_website());
  return nullptr;
}

void install_builtin_commands(Dispatcher& d) {
  d.register_handler("cancel_job", cancel_job_command);
  d.register_handler("open_product_website", open_product_website_command);
  d.register_handler("instance_list", instance_list_command);
  d.register_handler("snapshot", net::snapshot_command);
  d.register_handler("save_settings", net::save_settings_command);
  d.register_handler("provider_test", net::provider_test_command);
  d.register_handler("versions", net::versions_command);
  d.register_handler("versions_cached", net::versions_cached_command);
  d.register_handler("game_error_ack", game_error_ack_command);
  d.register_handler("game_error_pending", game_error_pending_command);
  d.register_handler("multiplayer_sessions", multiplayer_sessions_command);
  // Answered on the calling thread, so the store gets its short bound.
  d.register_handler("backup_device",
                     backup_device_command([] { return backup::device_fingerprint(); },
                                           [](std::string_view name) {
                                             return state::credential_exists(name, state::credential_wait_at_once);
                                           }));
}

}  // namespace quendari::app
