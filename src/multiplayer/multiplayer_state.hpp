#pragma once
// The process-wide room registry: rooms by session id, instances whose room is
// being started, joins in progress, and the flag the exit task raises.
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/guarded.hpp"
#include "multiplayer/network_thread.hpp"
#include "multiplayer/p2p_network.hpp"
#include "multiplayer/room_entry.hpp"
#include "platform/app_handle.hpp"
#include "platform/memory_status.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRoomsLockFailed = "房间锁定失败";
inline constexpr const char* kPreparingLockFailed = "联机准备状态锁定失败";
inline constexpr const char* kPendingJoinsLockFailed = "加入房间状态锁定失败";
inline constexpr const char* kMultiplayerStateNotReady = "启动器尚未完成启动，请稍后重试。";

using RoomTable = std::map<std::string, RoomEntry>;

struct Multiplayer {
  // First, so that it outlives every handle the tables hold.
  NetworkThread network;
  Guarded<RoomTable> rooms;                                           // by session id
  Guarded<std::set<std::string>> preparing;                           // instance ids
  Guarded<std::map<std::string, runtime::CancelFlag>> pending_joins;  // by instance id
  // Raised by the exit task so that new joins are refused.
  std::atomic<bool> shutting_down{false};
  // The peer-to-peer network probe and its short-lived answer.
  P2pProbe probe;
  // Set before the registry is shared (tests shrink them).
  // The machine's memory as the server's memory and the recommendation read
  // it (tests put a machine of their choosing here before any start).
  std::function<Result<platform::MemoryStatus>()> machine_memory = [] { return platform::memory_status(); };
};

// Whether anything still needs stopping before the launcher may exit: a
// pending join, a room being started, a room holding a link, or a hosted
// server that has not ended. Unusable locks of the first two tables count as
// empty; an unusable rooms lock answers false.
bool multiplayer_active(Multiplayer& multiplayer);

// Registers an empty Multiplayer on the application. In test-hooks builds
// QUENDARI_UPNP_ROOT_DESC names a gateway's root description that replaces
// the SSDP search, so no scripted run multicasts on a real interface.
void register_runtime(platform::AppHandle& app);

}  // namespace quendari::multiplayer
