#pragma once
// The host's side of a peer-to-peer room: it admits guests that prove the
// room key, connects each to the game on this machine and copies the bytes
// both ways, keeps the router's mapping alive and removes it when the room
// ends. Runs on the network thread until the stop signal, its sender's drop,
// the code's expiry, the room's exit signal, a listener error or a failed
// renewal; then it clears the active flag, aborts the guests, deletes the
// mapping and closes the listener. An aborted task skips that ending (the
// mapping guard's own drop then releases the mapping).
#include <cstdint>
#include <memory>
#include <optional>

#include "multiplayer/link_handles.hpp"
#include "multiplayer/link_task.hpp"
#include "multiplayer/network_thread.hpp"
#include "multiplayer/p2p_key.hpp"
#include "multiplayer/p2p_settings.hpp"
#include "multiplayer/port_mapping.hpp"
#include "multiplayer/tcp_listener.hpp"
#include "platform/runtime/channels.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

// A renewal is due this long after the last successful mapping.
inline constexpr std::chrono::seconds kMappingRenewalAge{240};

struct P2pHostInputs {
  TcpListener listener;
  P2pKey key{};
  std::uint16_t game_port = 0;
  std::uint64_t expires = 0;  // Unix seconds
  std::shared_ptr<runtime::FifoSemaphore> permits;
  std::optional<PortMapping> mapping;
  runtime::WatchReceiver exit_signal;  // true once the room's server has ended
  ActiveFlag active;
  runtime::WatchReceiver stop;
};

// Guests served at once: max_players taken as 1 to 20, plus 4; 5 when it is 0.
std::size_t p2p_host_permits(unsigned max_players);

LinkTask start_p2p_host(NetworkThread& network, P2pHostInputs inputs, P2pSettings settings);

}  // namespace quendari::multiplayer
