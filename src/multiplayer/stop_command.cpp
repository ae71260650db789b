/*
 * Stops a room in two locked phases with the waiting in between. The first marks the room
 * "stopping" and moves its links and stop sender out of the registry; the second records how it
 * ended. Stopping the links and waiting for the server happen without the registry lock, so other
 * users of the rooms are not held up for that time.
 */
#include "multiplayer/stop_command.hpp"

#include <nlohmann/json.hpp>

#include "multiplayer/link_stop.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_registry.hpp"

namespace quendari::multiplayer {

Result<nlohmann::ordered_json> multiplayer_stop_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto id = args.value("id", std::string());
  auto mp = ctx.app.state<Multiplayer>();
  if (!mp) return fail(kRoomNotFound);
  const Timeouts timeouts = ctx.state ? ctx.state->timeouts : Timeouts{};

  std::optional<P2pHandle> p2p;
  std::optional<TerracottaHandle> tool;
  runtime::WatchReceiver server_ended;
  {
    auto rooms = mp->rooms.lock();
    if (!rooms) return fail(kRoomsLockFailed);
    auto* room = find_room(**rooms, id);
    if (!room) return fail(kRoomNotFound);
    room->session.status = "stopping";
    room->relay.reset();
    // The exchange leaves nullopt behind, so a repeated call sends no second stop and only looks
    // at the exit signal.
    if (auto stop = std::exchange(room->server_stop, std::nullopt)) stop->send();
    server_ended = room->exit_signal;
    p2p = std::exchange(room->p2p, std::nullopt);
    tool = std::exchange(room->terracotta, std::nullopt);
  }
  if (p2p) stop_p2p(std::move(*p2p), timeouts.p2p_stop_wait);
  if (tool) stop_terracotta(std::move(*tool));
  // The same 45 seconds the exit task gives a hosted server to save.
  if (!server_ended.value()) server_ended.wait_for_value(true, timeouts.exit_room_wait);

  auto rooms = mp->rooms.lock();
  if (!rooms) return fail(kRoomsLockFailed);
  // Looked up again because the lock was given up in between; a room removed meanwhile counts as
  // stopped.
  if (auto* room = find_room(**rooms, id)) {
    if (!server_ended.value() && room->session.mode == "server") return fail(kServerStillSaving);
    room->session.status = "stopped";
    room->session.code.clear();
  }
  return nullptr;
}

}  // namespace quendari::multiplayer
