/*
 * Finds, adds and replaces entries in the shared rooms table, and takes instances in and out of
 * `preparing` and `pending_joins`. Functions given a Multiplayer lock for themselves; those given
 * a RoomTable take no lock and rely on the caller's. A room start stores its record through
 * upsert_session and later looks the entry up again to complete it.
 */
#include "multiplayer/room_registry.hpp"

#include <nlohmann/json.hpp>

namespace quendari::multiplayer {

// The pointer leads into the table itself, so it may be used only while the caller holds the rooms
// lock.
RoomEntry* find_room(RoomTable& rooms, std::string_view id) {
  auto it = rooms.find(std::string(id));
  return it == rooms.end() ? nullptr : &it->second;
}

std::vector<RoomEntry*> rooms_of_instance(RoomTable& rooms, std::string_view instance) {
  std::vector<RoomEntry*> out;
  for (auto& [id, entry] : rooms)
    if (entry.session.instance == instance) out.push_back(&entry);
  return out;
}

bool has_server_stop_line(RoomTable& rooms, std::string_view instance) {
  for (auto* entry : rooms_of_instance(rooms, instance))
    if (entry->session.mode != "join" && entry->server_stop) return true;
  return false;
}

Status upsert_session(Multiplayer& mp, const MultiplayerSession& session,
                      std::optional<runtime::OneShotSender> server_stop, runtime::WatchReceiver exit_signal) {
  auto rooms = mp.rooms.lock();
  if (!rooms) return fail(kRoomsLockFailed);
  if (auto* entry = find_room(**rooms, session.id)) {
    // The stop line and exit signal passed in go unused here, so an entry that already has a stop
    // line keeps it when nullopt is passed.
    entry->session = session;
    return ok();
  }
  (*rooms)->emplace(session.id, RoomEntry(session, std::move(server_stop), std::move(exit_signal)));
  return ok();
}

Status insert_room(Multiplayer& mp, const std::string& id, RoomEntry entry) {
  auto rooms = mp.rooms.lock();
  if (!rooms) return fail(kRoomsLockFailed);
  (*rooms)->insert_or_assign(id, std::move(entry));
  return ok();
}

Result<bool> insert_preparing(Multiplayer& mp, const std::string& instance) {
  auto preparing = mp.preparing.lock();
  if (!preparing) return fail(kPreparingLockFailed);
  // The set reports whether the instance was new, hence the negation: a first call gives false, a
  // second one before the removal gives true.
  return !(*preparing)->insert(instance).second;
}

Result<std::vector<MultiplayerSession>> list_sessions(Multiplayer& mp) {
  auto rooms = mp.rooms.lock();
  if (!rooms) return fail(kRoomsLockFailed);
  std::vector<MultiplayerSession> out;
  for (const auto& [id, entry] : **rooms) out.push_back(entry.session);
  return out;
}

void emit_session_event(platform::AppHandle& app, const MultiplayerSession& session) {
  (void)app.emit(kSessionEvent, session_to_json(session));
}

PreparingGuard::~PreparingGuard() {
  if (auto preparing = mp_->preparing.lock()) (*preparing)->erase(instance_);
}

PendingJoinGuard::~PendingJoinGuard() {
  if (auto joins = mp_->pending_joins.lock()) (*joins)->erase(instance_);
}

}  // namespace quendari::multiplayer
