/*
 * Runs multiplayer_sessions through the command fixture on a room table that the tests fill
 * directly. A fixed clock decides expiry, and fake links record whether they were aborted or asked
 * to stop. Listing rooms also closes ended ones, so the tests change a link, a signal or the clock
 * between two calls and compare the answers. The table's lock must be released before each call,
 * since the command takes it too.
 */
#include <gtest/gtest.h>

#include "multiplayer/sessions_command.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"
#include "tests/fakes/fixed_clock.hpp"

namespace quendari::multiplayer {
namespace {

using quendari::fakes::FixedClock;

using fakes::FakeLink;
using fakes::fake_room;
using quendari::fakes::CommandFixture;

constexpr std::uint64_t kNow = 1'700'000'000;

class MultiplayerSessions : public ::testing::Test {
 protected:
  MultiplayerSessions() {
    f.state->clock = std::make_shared<FixedClock>(kNow);
    f.app->manage(mp);
  }
  void add(RoomEntry room) {
    // Held until the function returns, which is before a test can run the command.
    auto rooms = mp->rooms.lock();
    ASSERT_TRUE(rooms.has_value());
    // Copied out first so that the key does not refer into the room being moved. A room with the
    // same id would be replaced.
    std::string key = room.session.id;
    (*rooms)->insert_or_assign(key, std::move(room));
  }
  // The answer by instance.
  std::map<std::string, nlohmann::ordered_json> sessions() {
    // Runs the real command, so calling this helper can itself close rooms.
    auto answer = f.call("multiplayer_sessions");
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
    std::map<std::string, nlohmann::ordered_json> out;
    if (answer)
      for (const auto& s : *answer) out[s["instance"].get<std::string>()] = s;
    return out;
  }
  bool has_links(const std::string& instance) {
    auto rooms = mp->rooms.lock();
    // Looks into the table directly, since the JSON does not show links. The key must match the id
    // that fake_room builds, such as room-a for instance a.
    const auto& room = (*rooms)->at("room-" + instance);
    return room.relay || room.p2p || room.terracotta;
  }

  // Must stay above mp, whose initializer reads it.
  CommandFixture f;
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
};

TEST_F(MultiplayerSessions, NoRoomsAnswerAnEmptyList) {
  auto answer = f.call("multiplayer_sessions");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->dump(), "[]");
}

TEST_F(MultiplayerSessions, ExpiredRoomIsClosedAndItsLinksDropped) {
  FakeLink relay, p2p;
  // Expiry is inclusive: a room whose expiry equals the current second has ended, although both
  // its links are still active.
  auto room = fake_room("a", "running", kNow);  // expires now
  room.relay = relay.relay();
  room.p2p = p2p.p2p();
  add(std::move(room));

  auto answer = f.call("multiplayer_sessions");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->dump(),
            R"([{"id":"room-a","instance":"a","mode":"world","network":"relay","code":"","address":"127.0.0.1:25565",)"
            R"("directory":null,"status":"disconnected","error":"联机连接或服务端已结束，请重新创建房间。",)"
            R"("expires":1700000000}])");
  EXPECT_FALSE(has_links("a"));
  EXPECT_EQ(relay.aborts->load(), 1) << "dropping the relay handle aborts its task";
  EXPECT_FALSE(relay.active->load());
  EXPECT_TRUE(p2p.stop_requested()) << "dropping the p2p handle raises its stop signal";
}

TEST_F(MultiplayerSessions, InactiveLinkEndsTheRoom) {
  // One table serves all three passes; rooms closed earlier stay in it as disconnected, and each
  // pass looks up its own instance.
  for (const char* which : {"relay", "p2p", "terracotta"}) {
    FakeLink link;
    auto room = fake_room(which, "running", kNow + 600);
    if (std::string(which) == "relay") room.relay = link.relay();
    if (std::string(which) == "p2p") room.p2p = link.p2p();
    if (std::string(which) == "terracotta") room.terracotta = link.terracotta();
    add(std::move(room));
    // The first call shows that an active link keeps the room running, so the later change comes
    // from ending the link.
    EXPECT_EQ(sessions()[which]["status"], "running") << which;
    link.end();
    auto after = sessions()[which];
    EXPECT_EQ(after["status"], "disconnected") << which;
    EXPECT_EQ(after["code"], "") << which;
    EXPECT_FALSE(has_links(which)) << which;
  }
}

TEST_F(MultiplayerSessions, OutsideToolErrorTextIsCopied) {
  FakeLink relay, tool;
  auto room = fake_room("t", "running", kNow + 600);
  room.relay = relay.relay();
  room.terracotta = tool.terracotta();
  add(std::move(room));
  // Recorded before the link ends, because the command reads the text just before it drops the
  // handle.
  tool.record_error("EasyTier 进程已退出");
  tool.end();
  auto s = sessions()["t"];
  EXPECT_EQ(s["status"], "disconnected");
  EXPECT_EQ(s["error"], "EasyTier 进程已退出");
  // The relay was still active: one ended link is enough to drop the others.
  EXPECT_EQ(relay.aborts->load(), 1);
  EXPECT_TRUE(tool.stop_requested());
}

TEST_F(MultiplayerSessions, UnusableToolErrorLockCountsAsNoText) {
  FakeLink tool;
  auto room = fake_room("t", "running", kNow + 600);
  room.terracotta = tool.terracotta();
  add(std::move(room));
  tool.record_error("never seen");
  // With its lock broken the recorded text cannot be read, so the room gets the general closing
  // message.
  tool.error_text->mark_broken();
  tool.end();
  EXPECT_EQ(sessions()["t"]["error"], kRoomClosedMessage);
}

TEST_F(MultiplayerSessions, RoomWithoutLinksRunsUntilExitSignalOrExpiry) {
  auto a = fake_room("a", "running", kNow + 1);
  // Attached before the room is moved into the table; the signal kept here still reaches the room
  // afterwards.
  auto exit_signal = fakes::attach_exit_signal(a);
  add(std::move(a));
  EXPECT_EQ(sessions()["a"]["status"], "running");
  EXPECT_EQ(sessions()["a"]["code"], "CODE-a");
  exit_signal.set(true);
  EXPECT_EQ(sessions()["a"]["status"], "disconnected");

  add(fake_room("b", "running", kNow + 1));
  EXPECT_EQ(sessions()["b"]["status"], "running");
  // The command reads the clock on each call. One second later the time equals the expiry, and the
  // room ends without a link or signal.
  f.state->clock = std::make_shared<FixedClock>(kNow + 1);
  EXPECT_EQ(sessions()["b"]["status"], "disconnected");
}

TEST_F(MultiplayerSessions, RoomsNotRunningAreListedUnchanged) {
  FakeLink link;
  // Expired, signalled and left with an ended link, this room meets every condition for closing.
  // Its status is not "running", so none of them is examined.
  auto preparing = fake_room("p", "preparing", kNow - 100);
  preparing.relay = link.relay();
  auto ended = fakes::attach_exit_signal(preparing);
  ended.set(true);
  add(std::move(preparing));
  add(fake_room("s", "stopped", 0));
  link.end();
  auto all = sessions();
  EXPECT_EQ(all["p"]["status"], "preparing");
  EXPECT_EQ(all["p"]["code"], "CODE-p");
  EXPECT_TRUE(all["p"]["error"].is_null());
  EXPECT_TRUE(has_links("p")) << "a preparing room keeps its links";
  EXPECT_EQ(link.aborts->load(), 0);
  EXPECT_EQ(all["s"]["status"], "stopped");
}

TEST_F(MultiplayerSessions, ABrokenRoomTableIsReported) {
  // A table that cannot be locked fails the whole command; it must not look like an empty list.
  mp->rooms.mark_broken();
  auto answer = f.call("multiplayer_sessions");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "房间锁定失败");
}

}  // namespace
}  // namespace quendari::multiplayer
