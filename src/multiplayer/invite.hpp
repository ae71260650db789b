#pragma once
// The record behind a "TV1-" invite code: how a guest reaches a room.
#include <cstdint>
#include <string>

namespace quendari::multiplayer {

struct Invite {
  std::uint8_t v = 1;
  std::string mode;      // "relay", "direct" or "p2p"
  std::string endpoint;  // relay address; empty otherwise
  std::string room;      // relay room; empty otherwise
  std::string token;     // relay join token, or the p2p key as 64 hex digits
  std::string host;      // direct and p2p: the host's address
  std::uint16_t port = 0;
  std::uint64_t expires = 0;  // Unix seconds
  std::string version;        // the room's game version
  bool operator==(const Invite&) const = default;
};

}  // namespace quendari::multiplayer
