#pragma once
// Orderly stops of a room's links at shut-down: raise the stop signal, give
// the link's task a bounded time to end, abort it when it has not, then drop
// the handle.
#include <chrono>

#include "multiplayer/link_handles.hpp"

namespace quendari::multiplayer {

inline constexpr std::chrono::milliseconds kLinkStopWait{3000};
// A p2p task deletes its router mapping while it ends (up to 4 s of it).
inline constexpr std::chrono::milliseconds kP2pStopWait{8000};
inline constexpr std::chrono::milliseconds kToolStopWait{5000};

// Both answer whether the link's task ended within the wait.
bool stop_p2p(P2pHandle handle, std::chrono::milliseconds wait = kP2pStopWait);
// A watcher that has not ended in time is aborted, and its end awaited.
bool stop_terracotta(TerracottaHandle handle, std::chrono::milliseconds wait = kToolStopWait);

}  // namespace quendari::multiplayer
