#pragma once
// The managed multiplayer state: rooms, rooms being started and pending joins,
// each table behind its own lock.
#include <map>
#include <set>
#include <string>

#include "core/guarded.hpp"
#include "multiplayer/room.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRoomsLockFailed = "房间锁定失败";

struct Multiplayer {
  Guarded<std::map<std::string, MultiplayerRoom>> rooms;           // by instance id
  Guarded<std::set<std::string>> starting;                          // instance ids
  Guarded<std::map<std::string, runtime::CancelFlag>> pending_joins;  // by instance id
};

// Whether anything still needs stopping before the launcher may exit: a
// pending join, a room being started, a room holding a link, or a hosted
// server that has not ended. Unusable locks of the first two tables count as
// empty; an unusable rooms lock answers false.
bool multiplayer_active(Multiplayer& multiplayer);

// Registers an empty Multiplayer on the application.
void register_runtime(platform::AppHandle& app);

}  // namespace quendari::multiplayer
