#pragma once
// The registry's operations. Each takes its one lock for its whole run and
// waits on nothing else meanwhile; lock failures answer the registry's texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "platform/app_handle.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kSessionEvent = "multiplayer-session";

// The entry with exactly this session id, to change in place.
RoomEntry* find_room(RoomTable& rooms, std::string_view id);
// Every entry of an instance, in table order.
std::vector<RoomEntry*> rooms_of_instance(RoomTable& rooms, std::string_view instance);
// Whether a hosted (not "join") entry of the instance still holds its server's stop line.
bool has_server_stop_line(RoomTable& rooms, std::string_view instance);

// Replaces only the record of an existing entry; otherwise adds an entry with
// the record, the stop line, no transports and the given exit signal.
Status upsert_session(Multiplayer& mp, const MultiplayerSession& session,
                      std::optional<runtime::OneShotSender> server_stop, runtime::WatchReceiver exit_signal);
// Puts a whole entry under `id`; an entry it replaces is dropped.
Status insert_room(Multiplayer& mp, const std::string& id, RoomEntry entry);
// Records that the instance's room is being started; true when it already was.
Result<bool> insert_preparing(Multiplayer& mp, const std::string& instance);
// Copies of every record, in table order.
Result<std::vector<MultiplayerSession>> list_sessions(Multiplayer& mp);

// "multiplayer-session" with the record; a failure to emit is ignored.
void emit_session_event(platform::AppHandle& app, const MultiplayerSession& session);

// Removes the instance from `preparing` when dropped (nothing when that lock is unusable).
class PreparingGuard {
 public:
  PreparingGuard(std::shared_ptr<Multiplayer> mp, std::string instance)
      : mp_(std::move(mp)), instance_(std::move(instance)) {}
  PreparingGuard(const PreparingGuard&) = delete;
  PreparingGuard& operator=(const PreparingGuard&) = delete;
  ~PreparingGuard();

 private:
  std::shared_ptr<Multiplayer> mp_;
  std::string instance_;
};

// Removes the instance's entry from `pending_joins` when dropped, releasing its cancel flag.
class PendingJoinGuard {
 public:
  PendingJoinGuard(std::shared_ptr<Multiplayer> mp, std::string instance)
      : mp_(std::move(mp)), instance_(std::move(instance)) {}
  PendingJoinGuard(const PendingJoinGuard&) = delete;
  PendingJoinGuard& operator=(const PendingJoinGuard&) = delete;
  ~PendingJoinGuard();

 private:
  std::shared_ptr<Multiplayer> mp_;
  std::string instance_;
};

}  // namespace quendari::multiplayer
