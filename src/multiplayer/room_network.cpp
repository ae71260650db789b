/*
 * Sets up the way friends reach a game already listening on this machine. The entry point first
 * refuses a cancelled start and probes the local port, then hands over to one network way, whose
 * error is returned as it stands. The relay way asks for a room, starts the host task and returns
 * a handle that shares the task's active flag; the direct way starts nothing and only builds a
 * code and an address.
 */
#include "multiplayer/room_network.hpp"

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "multiplayer/invite_code.hpp"
#include "multiplayer/relay_client.hpp"
#include "multiplayer/tcp_connect.hpp"
#include "net/net_overrides.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

Status check_game_port(Multiplayer& mp, std::uint16_t port, std::chrono::milliseconds limit) {
  // Port and limit are parameters, not captures, so the coroutine frame holds its own copies.
  auto outcome = wait_on(mp.network, [](std::uint16_t port, std::chrono::milliseconds limit) -> boost::asio::awaitable<ConnectOutcome> {
    auto result = co_await connect_with_timeout("127.0.0.1", port, limit, std::make_shared<TaskScope>());
    // The probe only asks whether the port accepts a connection, so the socket is not kept for the
    // room.
    if (result.socket) close_quietly(*result.socket);
    co_return result;
  }(port, limit));
  if (outcome.kind == ConnectOutcome::Kind::timed_out) return fail(kGamePortTimedOut);
  if (outcome.kind != ConnectOutcome::Kind::connected) return fail(kGamePortClosed);
  return ok();
}

Result<HostNetwork> open_relay_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in) {
  if (in.port == 0 || in.max_players < 1 || in.max_players > 20) return fail(kRelayPortOrPlayers);
  const std::string url = build::relay_url;
  // A spawned launcher's test map comes from its environment, as for a join.
  auto settings = relay_settings(net::merge_net_overrides(state.net_overrides, net::process_net_overrides()),
                                 state.timeouts, state.clock);
  auto connection = connect_relay(mp.network, url, settings);
  if (!connection) return fail(connection.error());
  Q_TRY(send_relay_message(mp.network, *connection, json{{"max_players", in.max_players}, {"type", "create"}}));
  auto read = read_relay_reply(mp.network, *connection, settings);
  if (!read) return fail(read.error());
  auto& reply = *read;
  // The object test comes first because value() throws on other JSON types; the null default makes
  // a missing type compare unequal to "created".
  if (!reply.is_object() || reply.value("type", json()) != "created") return fail(kRelayIncompatible);
  if (!reply.contains("room") || !reply["room"].is_string()) return fail(kRelayNoRoom);
  if (!reply.contains("token") || !reply["token"].is_string()) return fail(kRelayNoToken);
  // Only a non-negative integer passes: -1 and 1.5 are both refused, so the conversion to 64 bits
  // below keeps the number.
  if (!reply.contains("expires") || !reply["expires"].is_number_unsigned()) return fail(kRelayNoExpiry);

  auto active = make_active_flag();
  auto task = start_relay_host(mp.network, *connection, url, in.port, active, settings);
  Invite invite{1, "relay", url, reply["room"].get<std::string>(), reply["token"].get<std::string>(), "", 0,
                reply["expires"].get<std::uint64_t>(), in.version};
  HostNetwork out;
  // Encode now: the invite is moved into the relay handle below.
  out.code = encode_invite(invite);
  out.address = "127.0.0.1:" + std::to_string(in.port);
  out.relay.emplace(std::move(invite), std::move(active), std::move(task));
  return out;
}

Result<HostNetwork> open_direct_network(const RoomNetworkInputs& in) {
  const std::string address = in.address.value_or("");
  Invite invite{1, "direct", "", "", "", address, in.port, in.expires, in.version};
  HostNetwork out;
  out.code = encode_invite(invite);
  out.address = direct_room_address(address, in.port);
  return out;
}

}  // namespace

std::string direct_room_address(const std::string& address, std::uint16_t port) {
  // Brackets keep the port apart from an IPv6 address: 2400::5 with port 25565 becomes
  // [2400::5]:25565.
  if (address.find(':') != std::string::npos) return "[" + address + "]:" + std::to_string(port);
  return address + ":" + std::to_string(port);
}

Result<HostNetwork> open_room_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in) {
  if (runtime::is_cancelled(in.cancel)) return fail(kRoomStartCancelled);
  Q_TRY(check_game_port(mp, in.port, state.timeouts.game_port_check));
  if (in.network == "relay") return open_relay_network(mp, state, in);
  if (in.network == "p2p") return open_p2p_network(mp, state, in);
  if (in.network == "terracotta") return open_tool_network(mp, state, in);
  return open_direct_network(in);
}

}  // namespace quendari::multiplayer
