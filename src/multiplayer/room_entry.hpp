#pragma once
// One entry of the rooms table: the record shown to the user, the handles that
// keep the room's transports alive, the stop line of its dedicated server and
// the signal that tells when that server has ended.
#include <optional>

#include "multiplayer/link_handles.hpp"
#include "multiplayer/session.hpp"
#include "platform/runtime/channels.hpp"

namespace quendari::multiplayer {

struct RoomEntry {
  // Present while a dedicated server can still be told to stop: sending, or
  // dropping it unsent, makes its console task write the stop command.
  std::optional<runtime::OneShotSender> server_stop;
  MultiplayerSession session;
  std::optional<RelayHandle> relay;
  std::optional<P2pHandle> p2p;
  std::optional<TerracottaHandle> terracotta;
  // Turns true when the room's dedicated server process has ended.
  runtime::WatchReceiver exit_signal;

  RoomEntry() = default;
  RoomEntry(MultiplayerSession record, std::optional<runtime::OneShotSender> stop, runtime::WatchReceiver exit)
      : server_stop(std::move(stop)), session(std::move(record)), exit_signal(std::move(exit)) {}
  RoomEntry(RoomEntry&&) noexcept = default;
  RoomEntry& operator=(RoomEntry&& other) noexcept {
    if (this != &other) {
      drop_in_order();
      server_stop = std::move(other.server_stop);
      session = std::move(other.session);
      relay = std::move(other.relay);
      p2p = std::move(other.p2p);
      terracotta = std::move(other.terracotta);
      exit_signal = std::move(other.exit_signal);
    }
    return *this;
  }
  ~RoomEntry() { drop_in_order(); }

 private:
  // The record, then the relay, p2p and tool handles, then the server's stop
  // line (which stops the server), then the exit signal.
  void drop_in_order() {
    session = {};
    relay.reset();
    p2p.reset();
    terracotta.reset();
    server_stop.reset();
    exit_signal = {};
  }
};

}  // namespace quendari::multiplayer
