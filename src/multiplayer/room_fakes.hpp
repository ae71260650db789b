#pragma once
// Test doubles for rooms: links whose "task" is the test itself, so a test can
// end a link, record an outside-tool error and see what dropping did.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "multiplayer/room_entry.hpp"

namespace quendari::multiplayer::fakes {

struct FakeLink {
  ActiveFlag active = make_active_flag();
  std::shared_ptr<std::atomic<int>> aborts = std::make_shared<std::atomic<int>>(0);
  SharedErrorText error_text = std::make_shared<Guarded<std::optional<std::string>>>();
  // What the p2p and tool handles send their stop on.
  runtime::WatchReceiver stop;
  // The fake task's end, as the real tasks report it.
  std::shared_ptr<runtime::WatchSender> finished;
  // Called when the handle lets go of its task (the end of its drop).
  std::shared_ptr<std::function<void()>> on_release = std::make_shared<std::function<void()>>();

  RelayHandle relay() { return RelayHandle(Invite{}, active, task()); }
  P2pHandle p2p() { return P2pHandle(Invite{}, active, stop_sender(), task()); }
  TerracottaHandle terracotta(std::uint64_t expires = 0) {
    return TerracottaHandle("U/CODE", "127.0.0.1:25565", active, error_text, stop_sender(), task(), expires);
  }

  // The link's task ended by itself.
  void end() {
    active->store(false);
    if (finished) finished->set(true);
  }
  bool stop_requested() const { return stop.value(); }
  void record_error(std::string text) {
    auto guard = error_text->lock();
    if (guard) **guard = std::move(text);
  }

 private:
  struct Release {
    std::function<void()> hook;
    ~Release() {
      if (hook) hook();
    }
  };
  LinkTask task() {
    auto [sender, receiver] = runtime::make_watch(false);
    finished = std::make_shared<runtime::WatchSender>(std::move(sender));
    auto release = std::make_shared<Release>();
    release->hook = [hook = on_release] {
      if (*hook) (*hook)();
    };
    return LinkTask([count = aborts, release] { ++*count; }, std::move(receiver));
  }
  runtime::WatchSender stop_sender() {
    auto [sender, receiver] = runtime::make_watch(false);
    stop = std::move(receiver);
    return std::move(sender);
  }
};

inline RoomEntry fake_room(const std::string& instance, const std::string& status, std::uint64_t expires,
                           const std::string& mode = "world") {
  RoomEntry room;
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

// Gives the room a fresh exit signal; the test holds its sending end, as the
// server's console task would.
inline runtime::WatchSender attach_exit_signal(RoomEntry& room) {
  auto [sender, receiver] = runtime::make_watch(false);
  room.exit_signal = std::move(receiver);
  return std::move(sender);
}

}  // namespace quendari::multiplayer::fakes
