// multiplayer_stop through the dispatcher: world rooms stop at once, a hosted
// server is asked to stop and waited for, never killed, and links are ended.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using fakes::FakeLink;
using fakes::fake_room;

class MultiplayerStop : public ::testing::Test {
 protected:
  // Cuts the wait for a server's exit to 300 ms, so a test whose server does not end takes only
  // that long.
  MultiplayerStop() { f.state->timeouts.exit_room_wait = 300ms; }
  void add(RoomEntry room) {
    auto rooms = mp->rooms.lock();
    // Copied first, because the entry the id lives in is moved from in the next statement.
    std::string key = room.session.id;
    (*rooms)->insert_or_assign(key, std::move(room));
  }
  // Returns a copy made under the lock, so a test can look at it after the lock is released.
  MultiplayerSession session(const std::string& id) {
    auto rooms = mp->rooms.lock();
    return (*rooms)->at(id).session;
  }
  Result<nlohmann::ordered_json> stop(const std::string& id) { return f.call("multiplayer_stop", {{"id", id}}); }

  quendari::fakes::CommandFixture f;
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
};

TEST_F(MultiplayerStop, WorldRoomStopsWithoutWaiting) {
  FakeLink relay;
  auto room = fake_room("w", "running", 0);  // its exit signal's sender is long gone
  room.relay = relay.relay();
  add(std::move(room));
  const auto started = std::chrono::steady_clock::now();
  auto answer = stop("room-w");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  // The bound lies below the fixture's 300 ms, so a wait that ran to its limit would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms);
  EXPECT_EQ(session("room-w").status, "stopped");
  EXPECT_EQ(session("room-w").code, "");
  EXPECT_EQ(relay.aborts->load(), 1);
}

TEST_F(MultiplayerStop, ServerRoomIsAskedToStopAndWaitedFor) {
  FakeLink p2p;
  auto room = fake_room("s", "running", 0, "server");
  auto ended = fakes::attach_exit_signal(room);
  auto [stop_sender, stop_receiver] = runtime::make_one_shot();
  room.server_stop = std::move(stop_sender);
  room.p2p = p2p.p2p();
  add(std::move(room));
  // Plays the server: the exit signal turns true only after the stop has arrived. Without a stop
  // the command would give up after 300 ms and answer with an error.
  std::thread console([&, receiver = stop_receiver] {
    if (receiver.wait_for(5s) == runtime::OneShotState::sent) ended.set(true);
  });
  // Plays the link's task, which ends only once it has been asked to.
  std::thread link([&] {
    while (!p2p.stop_requested()) std::this_thread::sleep_for(1ms);
    p2p.end();
  });
  auto answer = stop("room-s");
  // Both threads use locals by reference and are joined before the first ASSERT, which leaves the
  // test on failure; destroying a thread still joinable would end the process.
  console.join();
  link.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(session("room-s").status, "stopped");
  EXPECT_EQ(p2p.aborts->load(), 0) << "the link ended within its wait";
}

TEST_F(MultiplayerStop, ServerStillSavingIsNeverKilled) {
  auto room = fake_room("slow", "running", 0, "server");
  auto ended = fakes::attach_exit_signal(room);
  auto [stop_sender, stop_receiver] = runtime::make_one_shot();
  room.server_stop = std::move(stop_sender);
  add(std::move(room));
  // Nothing sets the exit signal yet, so this call waits the full 300 ms and leaves the room
  // "stopping".
  auto answer = stop("room-slow");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已发送保存停止命令，服务端仍在保存，请稍后再查看；未强制结束进程。");
  EXPECT_EQ(stop_receiver.state(), runtime::OneShotState::sent);
  EXPECT_EQ(session("room-slow").status, "stopping");
  ended.set(true);
  // The stop sender was used up by the first call; now the signal is already true, so the room
  // goes to "stopped" without a wait.
  answer = stop("room-slow");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(session("room-slow").status, "stopped");
}

TEST_F(MultiplayerStop, UnknownRoom) {
  auto answer = stop("no-such-room");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "找不到房间");
}

}  // namespace
}  // namespace quendari::multiplayer
