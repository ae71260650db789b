#include "multiplayer/sessions_command.hpp"

#include <nlohmann/json.hpp>

#include "multiplayer/multiplayer_state.hpp"

namespace quendari::multiplayer {
namespace {

// A running room has ended when a link it holds is no longer active, its
// hosting has ended, or its code has expired.
bool room_has_ended(const RoomEntry& room, std::uint64_t now) {
  if (room.relay && !room.relay->active()) return true;
  if (room.p2p && !room.p2p->active()) return true;
  if (room.terracotta && !room.terracotta->active()) return true;
  if (room.exit_signal.value()) return true;
  return now >= room.session.expires;
}

void close_room(RoomEntry& room) {
  room.relay.reset();
  room.p2p.reset();
  std::optional<std::string> tool_error;
  if (room.terracotta) {
    tool_error = room.terracotta->last_error();
    room.terracotta.reset();
  }
  room.session.code.clear();
  room.session.status = "disconnected";
  room.session.error = tool_error ? *tool_error : std::string(kRoomClosedMessage);
}

}  // namespace

Result<nlohmann::ordered_json> multiplayer_sessions_command(state::AppContext& ctx, const nlohmann::json&) {
  auto answer = nlohmann::ordered_json::array();
  auto mp = ctx.app.state<Multiplayer>();
  if (!mp) return answer;  // not registered yet: no rooms
  const auto now = unix_secs_from((ctx.state ? ctx.state->clock : system_clock())->now());

  auto rooms = mp->rooms.lock();
  if (!rooms) return fail(kRoomsLockFailed);
  for (auto& [id, room] : **rooms) {
    if (room.session.status == "running" && room_has_ended(room, now)) close_room(room);
    answer.push_back(session_to_json(room.session));
  }
  return answer;
}

}  // namespace quendari::multiplayer
