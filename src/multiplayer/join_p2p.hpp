#pragma once
// The guest's way in over a peer-to-peer code: the host is asked once to
// prove the room's key, then a local entry on 127.0.0.1 opens a proven
// connection to the host for every game connection.
#include "core/result.hpp"
#include "multiplayer/invite.hpp"
#include "multiplayer/join_link.hpp"
#include "multiplayer/network_thread.hpp"
#include "multiplayer/p2p_settings.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kP2pEntryFailed = "无法建立本机点对点入口";

Result<JoinLink> join_p2p(NetworkThread& network, const P2pSettings& settings, const Invite& invite);

}  // namespace quendari::multiplayer
