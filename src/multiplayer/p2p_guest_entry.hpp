#pragma once
// The guest's side of a peer-to-peer room: a local entry on 127.0.0.1 for the
// guest's game. Every game connection gets its own connection to the host,
// proven with the room key in the handshake, and then the bytes are copied
// both ways. The entry runs on the network thread until its stop signal (or
// the sender's drop), the code's expiry or an accept error; then it aborts
// its connections, clears the active flag and closes the listener.
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/result.hpp"
#include "multiplayer/invite.hpp"
#include "multiplayer/link_handles.hpp"
#include "multiplayer/link_scope.hpp"
#include "multiplayer/link_task.hpp"
#include "multiplayer/network_thread.hpp"
#include "multiplayer/p2p_settings.hpp"
#include "platform/runtime/channels.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kHostConnectTimedOut =
    "无法直连房主：请检查双方 IPv6、公网地址和路由器/系统防火墙；没有改用中继。";
inline constexpr const char* kHostUnreachable = "房主点对点端口不可达，请让房主重新检测网络或调整防火墙；没有改用中继。";

// Game connections served at once by a join's entry.
inline constexpr std::size_t kGuestEntryPermits = 4;

// Connects to the invite's host and proves the code: the open connection,
// ready for the game's bytes, or the message.
boost::asio::awaitable<Result<std::shared_ptr<boost::asio::ip::tcp::socket>>> connect_p2p_host(
    Invite invite, P2pSettings settings, ScopePtr scope);
// The same from outside the network thread (the join's probe); the
// connection is closed again after a success.
Status probe_p2p_host(NetworkThread& network, const Invite& invite, const P2pSettings& settings);

struct P2pGuestInputs {
  LoopbackListener listener;
  Invite invite;
  std::shared_ptr<runtime::FifoSemaphore> permits;
  runtime::WatchReceiver stop;
  ActiveFlag active;
};

LinkTask start_p2p_guest_entry(NetworkThread& network, P2pGuestInputs inputs, P2pSettings settings);

}  // namespace quendari::multiplayer
