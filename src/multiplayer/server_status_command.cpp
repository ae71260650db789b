#include "multiplayer/server_status_command.hpp"

#include <nlohmann/json.hpp>

#include "core/timeouts.hpp"
#include "multiplayer/server_ping.hpp"

namespace quendari::multiplayer {

Result<nlohmann::ordered_json> minecraft_server_status_command(state::AppContext& ctx, const nlohmann::json& args) {
  // The ping needs nothing of the state but its time limit.
  const auto limit = ctx.state ? ctx.state->timeouts.server_status : Timeouts{}.server_status;
  auto report = ping_server(args.at("address").get<std::string>(), limit);
  if (!report) return fail(report.error());
  return nlohmann::ordered_json(*report);
}

}  // namespace quendari::multiplayer
