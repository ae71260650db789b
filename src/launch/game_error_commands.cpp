/*
 * Hands out stored failures one at a time, oldest first, and marks those already seen. Both
 * commands hold the table's lock throughout, so choosing a record and marking it is one step.
 * Records are marked, not erased.
 */
#include "launch/game_error_commands.hpp"

#include <nlohmann/json.hpp>

#include "launch/game_error_json.hpp"
#include "launch/launch_runtime.hpp"

namespace quendari::launch {
namespace {

// The table of failures; an unregistered runtime counts as an unusable one.
Result<Guarded<std::unordered_map<std::string, GameErrorRecord>>::Guard> lock_game_errors(state::AppContext& ctx) {
  auto runtime = ctx.app.state<LaunchRuntime>();
  if (!runtime) return fail(kGameErrorsUnavailable);
  auto errors = runtime->game_errors.lock();
  if (!errors) return fail(kGameErrorsUnavailable);
  return std::move(*errors);
}

}  // namespace

Result<nlohmann::ordered_json> game_error_ack_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto token = args.at("token").get<std::string>();
  auto errors = lock_game_errors(ctx);
  if (!errors) return fail(errors.error());
  auto it = (*errors)->find(token);
  // An unknown token is no error: the answer is null either way.
  if (it != (*errors)->end()) it->second.acknowledged = true;
  return nullptr;
}

Result<nlohmann::ordered_json> game_error_pending_command(state::AppContext& ctx, const nlohmann::json&) {
  auto errors = lock_game_errors(ctx);
  if (!errors) return fail(errors.error());
  GameErrorRecord* oldest = nullptr;
  for (auto& [token, record] : **errors) {
    if (record.acknowledged) continue;
    // Of two records created at the same time, the one met first stays, and the map gives no fixed
    // order.
    if (!oldest || record.created_at < oldest->created_at) oldest = &record;
  }
  if (!oldest) return nullptr;
  // Marked before it is returned, so the next call moves on.
  oldest->acknowledged = true;
  return game_error_to_json(*oldest);
}

}  // namespace quendari::launch
