#pragma once
// One room of the rooms table: its session, its links and its signals.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "multiplayer/link_handles.hpp"
#include "multiplayer/session.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

struct MultiplayerRoom {
  MultiplayerSession session;
  std::string mode;  // "server" or "world"
  std::optional<RelayHandle> relay;
  std::optional<P2pHandle> p2p;
  std::optional<TerracottaHandle> terracotta;
  // One-shot: setting it makes the room's own task wind the room down.
  runtime::CancelFlag stop_signal;
  // Turns true when the room's hosting has ended (a hosted server's process
  // exited). Read here, written only by the room's own tasks.
  std::shared_ptr<std::atomic<bool>> exit_signal = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quendari::multiplayer
