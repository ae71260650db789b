#pragma once
// Test doubles for rooms: links whose "task" is the test itself, so a test can
// end a link, record an outside-tool error and see what dropping did.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "multiplayer/room.hpp"

namespace quendari::multiplayer::fakes {

struct FakeLink {
  LinkStatePtr state = std::make_shared<LinkState>();
  std::shared_ptr<std::atomic<int>> aborts = std::make_shared<std::atomic<int>>(0);
  SharedErrorText error_text = std::make_shared<Guarded<std::optional<std::string>>>();

  RelayHandle relay() const {
    auto count = aborts;
    return RelayHandle(state, [count] { ++*count; });
  }
  P2pHandle p2p() const { return P2pHandle(state); }
  TerracottaHandle terracotta() const { return TerracottaHandle(state, error_text); }
  // The link's task ended by itself.
  void end() { state->set_active(false); }
  void record_error(std::string text) {
    auto guard = error_text->lock();
    if (guard) **guard = std::move(text);
  }
};

inline MultiplayerRoom fake_room(const std::string& instance, const std::string& status, std::uint64_t expires,
                                 const std::string& mode = "world") {
  MultiplayerRoom room;
  room.mode = mode;
  room.session.id = "room-" + instance;
  room.session.instance = instance;
  room.session.mode = mode;
  room.session.network = "relay";
  room.session.code = "CODE-" + instance;
  room.session.address = "127.0.0.1:25565";
  room.session.status = status;
  room.session.expires = expires;
  return room;
}

}  // namespace quendari::multiplayer::fakes
