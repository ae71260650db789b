#pragma once
// The guest's way in through the relay: the room is checked once on a control
// connection, then a local entry on 127.0.0.1 relays every game connection.
#include "core/result.hpp"
#include "multiplayer/invite.hpp"
#include "multiplayer/join_link.hpp"
#include "multiplayer/network_thread.hpp"
#include "multiplayer/relay_client.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRelayEntryFailed = "无法创建本机联机入口";
// At most this many game connections are relayed at once.
inline constexpr std::size_t kRelayGuestPermits = 4;

Result<JoinLink> join_relay(NetworkThread& network, const RelaySettings& settings, const Invite& invite);

}  // namespace quendari::multiplayer
