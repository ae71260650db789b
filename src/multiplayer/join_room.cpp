/*
 * Runs a join from a pasted code to a registered session. join_room first reserves the instance
 * with a cancel flag, then opens a link through the invite or tool path, checks for cancellation,
 * and hands the link's handles to the room registry. Only then is the running game asked to list
 * the server. The cancel command runs separately and shares just the flag in pending_joins, so a
 * link opened before the flag is noticed has to be stopped here.
 */
#include "multiplayer/join_room.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "core/unicode_trim.hpp"
#include "core/uuid.hpp"
#include "install/instance_version.hpp"
#include "multiplayer/bridge_client.hpp"
#include "multiplayer/bridge_file.hpp"
#include "multiplayer/invite_code.hpp"
#include "multiplayer/join_code.hpp"
#include "multiplayer/join_p2p.hpp"
#include "multiplayer/join_relay.hpp"
#include "multiplayer/link_stop.hpp"
#include "multiplayer/room_registry.hpp"
#include "multiplayer/join_tool.hpp"
#include "net/net_overrides.hpp"
#include "state/state_file.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::ordered_json;

// Holds references to the caller's context and multiplayer state, so it must not outlive the
// join_room call. `now` is read once, so every expiry check in a join uses the same second.
struct JoinContext {
  state::AppContext& ctx;
  Multiplayer& mp;
  std::string instance;
  std::string version;  // the instance's game version
  std::uint64_t now = 0;
};

RelaySettings settings_of(const state::AppState& state) {
  return relay_settings(net::merge_net_overrides(state.net_overrides, net::process_net_overrides()), state.timeouts,
                        state.clock);
}

Result<JoinLink> join_invite(JoinContext& join, std::string_view code) {
  auto invite = parse_invite(code, join.now);
  if (!invite) return fail(invite.error());
  // The address in the code must equal the built-in relay exactly, and this is tested before
  // anything connects.
  if (invite->mode == "relay" && invite->endpoint != build::relay_url) return fail(kJoinOtherRelay);
  // Versions are compared as plain text, so "1.20" and "1.20.1" do not match.
  if (invite->version != join.version)
    return fail(fmt::format(fmt::runtime(kJoinVersionMismatch), invite->version, join.version));
  if (invite->mode == "relay") return join_relay(join.mp.network, settings_of(*join.ctx.state), *invite);
  if (invite->mode == "p2p")
    return join_p2p(join.mp.network, p2p_settings(join.ctx.state->timeouts, join.ctx.state->clock), *invite);
  // parse_invite admits three modes, so this is a direct join. Nothing is contacted here and no
  // transport handle is set.
  JoinLink link;
  link.network = "direct";
  link.address = join_address(invite->host, invite->port);
  link.expires = invite->expires;
  return link;
}

Result<JoinLink> join_tool(JoinContext& join, std::string_view code, const runtime::CancelFlag& cancel) {
  auto room = read_tool_code(code, join.now);
  if (!room) return fail(room.error());
  // A code without a version passes; the difference can then not be detected at this point.
  if (room->version && *room->version != join.version) return fail(kJoinToolVersionMismatch);
  return join_tool_room(join.ctx, join.ctx.state->timeouts, join.instance, *room, cancel);
}

// Ends what the join opened; the relay's handle ends its task when dropped.
void stop_link(JoinLink& link, std::chrono::milliseconds stop_wait) {
  link.relay.reset();
  // Moving from the handle leaves the optional engaged, so the reset below is what marks it as
  // gone.
  if (link.p2p) stop_p2p(std::move(*link.p2p));
  link.p2p.reset();
  if (link.terracotta) stop_terracotta(std::move(*link.terracotta), stop_wait);
  link.terracotta.reset();
}

// Asks the running game for a server entry; never fails the join.
bool add_to_game(JoinContext& join, const std::string& address) {
  // A missing instance, no bridge endpoint or a failed request all give false, which the answer
  // reports as not added.
  auto instance = state::instance_by_id(*join.ctx.state, join.instance);
  if (!instance) return false;
  auto endpoint = bridge_endpoint(instance->game_dir);
  if (!endpoint) return false;
  const nlohmann::json body = {{"ip", address}, {"name", kJoinServerName}};
  auto answer = bridge_request(endpoint->base + "/v1/servers/add", body, join.ctx.state->timeouts.bridge_post);
  if (!answer) return false;
  // Only an explicit {"ok": false} counts as refusal; an answer without "ok", or with one that is
  // not a boolean, counts as added. The type tests come first because get<bool> throws on other
  // types.
  const bool refused = answer->is_object() && answer->contains("ok") && (*answer)["ok"].is_boolean() &&
                       !(*answer)["ok"].get<bool>();
  return !refused;
}

}  // namespace

Result<ordered_json> join_room(state::AppContext& ctx, const std::string& instance_id, std::string_view code) {
  auto& state = *ctx.state;
  auto mp = ctx.app.state<Multiplayer>();
  if (!mp) return fail(kPendingJoinsLockFailed);

  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(instance.error());
  if (mp->shutting_down.load()) return fail(kJoinShuttingDown);
  // Done before the join is registered, so a version that cannot be detected leaves no pending
  // entry behind.
  auto version = install::detect_instance_game_version(state, *instance);
  if (!version) return fail(version.error());

  auto cancel = runtime::make_cancel_flag();
  {
    // The lock covers only the lookup and the insertion, making them one step so that two joins
    // for an instance cannot both start. It is released before the slow network work, since the
    // cancel command needs the same lock.
    auto joins = mp->pending_joins.lock();
    if (!joins) return fail(kPendingJoinsLockFailed);
    if ((*joins)->contains(instance_id)) return fail(kJoinAlreadyRunning);
    (**joins)[instance_id] = cancel;
  }
  PendingJoinGuard pending(mp, instance_id);

  JoinContext join{ctx, *mp, instance_id, *version, unix_secs_from(state.clock->now())};
  const auto trimmed = trim_unicode_whitespace(code);
  // The invite path gets the untrimmed code because parse_invite trims it itself. Only the tool
  // path receives the cancel flag, so cancelling an invite join takes effect at the check below.
  auto link = is_tool_code(trimmed) ? join_tool(join, trimmed, cancel) : join_invite(join, code);
  if (!link) return fail(link.error());

  // Shutdown is tested again because it may have begun while the link was opening. The link is not
  // registered yet, so it must be stopped here.
  if (cancel->load() || mp->shutting_down.load()) {
    stop_link(*link, state.timeouts.tool_stop);
    return fail(kJoinCancelled);
  }

  MultiplayerSession session;
  session.id = new_uuid_v4();
  session.instance = instance_id;
  session.mode = "join";
  session.network = link->network;
  session.address = link->address;
  session.status = "running";
  session.expires = link->expires;
  RoomEntry entry(session, std::nullopt, runtime::WatchReceiver{});
  // The handles move to the entry, after which `link` no longer owns a transport.
  entry.relay = std::move(link->relay);
  entry.p2p = std::move(link->p2p);
  entry.terracotta = std::move(link->terracotta);
  // A registry that cannot be locked drops the entry, which ends its transport.
  if (auto inserted = insert_room(*mp, session.id, std::move(entry)); !inserted) return fail(inserted.error());

  ordered_json answer;
  // Asked after registration, and its result is only reported: the room stays joined even when the
  // game cannot be reached.
  answer["added_to_game"] = add_to_game(join, session.address);
  answer["address"] = session.address;
  answer["note"] = kJoinNote;
  answer["session"] = session_to_json(session);
  return answer;
}

Result<ordered_json> multiplayer_join_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(kMultiplayerStateNotReady);
  return join_room(ctx, args.at("id").get<std::string>(), args.at("code").get<std::string>());
}

Result<ordered_json> multiplayer_cancel_join_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto mp = ctx.app.state<Multiplayer>();
  // No multiplayer state means no join to cancel, which is a success with a null answer, as is an
  // id with no pending join.
  if (!mp) return ordered_json(nullptr);
  auto joins = mp->pending_joins.lock();
  if (!joins) return fail(kPendingJoinsLockFailed);
  const auto it = (*joins)->find(args.at("id").get<std::string>());
  // Sets the shared flag and returns without waiting; the join itself stops and cleans up when it
  // next looks.
  if (it != (*joins)->end() && it->second) it->second->store(true);
  return ordered_json(nullptr);
}

}  // namespace quendari::multiplayer
