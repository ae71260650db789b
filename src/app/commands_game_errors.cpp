/*
 * Two handlers share the table of game errors in the state, and each holds its lock while it
 * works. One marks a record acknowledged by token; the other picks the oldest unmarked record,
 * marks it and returns it as JSON, so repeated calls walk through the waiting records by age.
 */
#include <nlohmann/json.hpp>

#include "app/builtin_commands.hpp"
#include "app/dispatcher.hpp"
#include "state/game_error_json.hpp"

namespace quendari::app {

Result<nlohmann::ordered_json> game_error_ack_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto token = args.at("token").get<std::string>();
  if (!ctx.state) return fail(kStateNotReady);
  auto errors = ctx.state->game_errors.lock();
  if (!errors) return fail(kGameErrorsUnavailable);
  auto it = (*errors)->find(token);
  // An unknown token changes nothing and still answers null, like a successful mark.
  if (it != (*errors)->end()) it->second.acknowledged = true;
  return nullptr;
}

Result<nlohmann::ordered_json> game_error_pending_command(state::AppContext& ctx, const nlohmann::json&) {
  if (!ctx.state) return fail(kStateNotReady);
  auto errors = ctx.state->game_errors.lock();
  if (!errors) return fail(kGameErrorsUnavailable);
  state::GameErrorRecord* oldest = nullptr;
  for (auto& [token, record] : **errors) {
    if (record.acknowledged) continue;
    // The comparison is strict, so of two records with equal times the one met first is kept.
    if (!oldest || record.created_at < oldest->created_at) oldest = &record;
  }
  if (!oldest) return nullptr;
  oldest->acknowledged = true;
  return state::game_error_to_json(*oldest);
}

}  // namespace quendari::app
