/*
 * Checks the room registry and the link handles against fake links that count aborts and note stop
 * requests, so no real transport is needed. The first tests cover what dropping or stopping a
 * handle does to its task, and the order in which a room lets go of its parts. The later ones fill
 * a Multiplayer directly or through the registry functions and look at what stays, what is dropped
 * and what is reported. Marking a lock broken stands for a table that can no longer be used.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "multiplayer/link_stop.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"
#include "multiplayer/room_registry.hpp"
#include "platform/headless_app.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using fakes::FakeLink;
using fakes::fake_room;

TEST(LinkHandles, DroppingStopsTheLinkWithoutWaiting) {
  FakeLink relay_link, p2p_link, tool_link;
  {
    auto relay = relay_link.relay();
    // The parts now belong to moved, so the emptied relay runs no deleter. That is why one abort,
    // not two, is counted after the block.
    auto moved = std::move(relay);  // a moved-from handle stops nothing
    auto p2p = p2p_link.p2p();
    auto tool = tool_link.terracotta(1234);
    EXPECT_TRUE(moved.active());
    EXPECT_EQ(tool.expires(), 1234u);
    // Moving the handle must not count as dropping it.
    EXPECT_EQ(relay_link.aborts->load(), 0);
  }
  // The closing brace dropped all the handles: the relay's task is aborted outright, while the
  // other two only get their stop signal.
  EXPECT_EQ(relay_link.aborts->load(), 1);
  EXPECT_FALSE(relay_link.active->load()) << "the relay handle clears the flag itself";
  EXPECT_TRUE(p2p_link.stop_requested());
  EXPECT_TRUE(p2p_link.active->load()) << "the p2p task ends by itself";
  EXPECT_EQ(p2p_link.aborts->load(), 0);
  EXPECT_TRUE(tool_link.stop_requested());
  EXPECT_EQ(tool_link.aborts->load(), 0);
}

TEST(LinkHandles, OutsideToolErrorText) {
  FakeLink link;
  auto tool = link.terracotta();
  EXPECT_FALSE(tool.last_error().has_value());
  link.record_error("失败");
  EXPECT_EQ(tool.last_error(), "失败");
  // The text is still recorded, but with its lock unusable the handle answers none instead of
  // failing.
  link.error_text->mark_broken();
  EXPECT_FALSE(tool.last_error().has_value());
}

TEST(LinkStop, WaitsForTheTaskThenAbortsIt) {
  FakeLink quick, stuck;
  // Plays a well-behaved task: it waits for the stop signal and then reports its end, so stop_p2p
  // returns true well inside the 5 s and never aborts.
  std::thread task([&] {
    while (!quick.stop_requested()) std::this_thread::sleep_for(1ms);
    quick.end();
  });
  EXPECT_TRUE(stop_p2p(quick.p2p(), 5s));
  // The thread refers to quick by reference and has to be joined before quick goes out of scope.
  task.join();
  EXPECT_EQ(quick.aborts->load(), 0);
  // Nothing ends this task within 20 ms, so it is aborted. The answer stays false even if the task
  // ends during the second wait, because it tells only whether the stop signal was enough.
  EXPECT_FALSE(stop_terracotta(stuck.terracotta(), 20ms));
  EXPECT_TRUE(stuck.stop_requested());
  EXPECT_EQ(stuck.aborts->load(), 1);
}

// The room must let go of relay, p2p and tool in that order, and of the server's stop line and
// exit signal last. Each callback looks at the part due next and records a different text if that
// part has already gone, so a changed order shows up in seen.
TEST(RoomEntry, DropsItsPartsInTheStatedOrder) {
  FakeLink relay, p2p, tool;
  std::vector<std::string> seen;
  auto [stop_sender, stop_receiver] = runtime::make_one_shot();
  auto room = fake_room("a", "running", 0, "server");
  auto exit_sender = fakes::attach_exit_signal(room);
  // Each handle notes, as it lets go of its task, what the later parts show.
  *relay.on_release = [&] { seen.push_back(p2p.stop_requested() ? "relay after p2p" : "relay"); };
  *p2p.on_release = [&] { seen.push_back(tool.stop_requested() ? "p2p after tool" : "p2p"); };
  *tool.on_release = [&] {
    // Pending means the stop line was neither sent nor dropped, and an observed exit sender means
    // the room still holds its receiver.
    bool later_parts_held = stop_receiver.state() == runtime::OneShotState::pending && !exit_sender.unobserved();
    seen.push_back(later_parts_held ? "tool" : "tool after server");
  };
  room.server_stop = std::move(stop_sender);
  room.relay = relay.relay();
  room.p2p = p2p.p2p();
  room.terracotta = tool.terracotta();
  { auto dropped = std::move(room); }
  EXPECT_EQ(seen, (std::vector<std::string>{"relay", "p2p", "tool"}));
  EXPECT_EQ(stop_receiver.state(), runtime::OneShotState::dropped) << "an unsent stop line stops the server too";
  EXPECT_TRUE(exit_sender.unobserved());
}

TEST(Session, JsonKeysInDeclarationOrder) {
  MultiplayerSession s{"id", "inst", "server", "p2p", "CODE", "1.2.3.4:5", "/dir", "running", "err", 12};
  // The dumped text is compared because key order is the point here, and comparing plain JSON
  // objects would not notice it.
  EXPECT_EQ(session_to_json(s).dump(),
            R"({"id":"id","instance":"inst","mode":"server","network":"p2p","code":"CODE","address":"1.2.3.4:5",)"
            R"("directory":"/dir","status":"running","error":"err","expires":12})");
  s.directory.reset();
  s.error.reset();
  auto json = session_to_json(s);
  EXPECT_TRUE(json["directory"].is_null());
  EXPECT_TRUE(json["error"].is_null());
}

// Adds one reason to stay busy at a time and takes it away again, so each answer has a single
// cause.
TEST(MultiplayerActive, WhatStillNeedsStopping) {
  Multiplayer mp;
  EXPECT_FALSE(multiplayer_active(mp));

  ASSERT_TRUE(insert_room(mp, "w", fake_room("world", "stopped", 0)));
  EXPECT_FALSE(multiplayer_active(mp)) << "a room without links or a running server";

  auto server = fake_room("server", "running", 0, "server");
  auto ended = fakes::attach_exit_signal(server);
  ASSERT_TRUE(insert_room(mp, "s", std::move(server)));
  EXPECT_TRUE(multiplayer_active(mp)) << "a hosted server that has not ended";
  // Only the exit signal changes; the session still says running, yet the room no longer counts.
  ended.set(true);
  EXPECT_FALSE(multiplayer_active(mp));

  FakeLink link;
  (**mp.rooms.lock()).at("w").p2p = link.p2p();
  EXPECT_TRUE(multiplayer_active(mp)) << "a room holding a link";
  (**mp.rooms.lock()).at("w").p2p.reset();
  EXPECT_FALSE(multiplayer_active(mp));

  (*mp.pending_joins.lock())->emplace("j", runtime::make_cancel_flag());
  EXPECT_TRUE(multiplayer_active(mp));
  // The join "j" is still in the table, so the false answer comes from the lock and not from an
  // empty table.
  mp.pending_joins.mark_broken();
  EXPECT_FALSE(multiplayer_active(mp)) << "an unusable joins table counts as empty";

  (*mp.preparing.lock())->insert("s");
  EXPECT_TRUE(multiplayer_active(mp));
  mp.preparing.mark_broken();
  (**mp.rooms.lock()).emplace("again", fake_room("server", "running", 0, "server"));
  // The joins and preparing tables are broken by now, so the answer rests on the rooms lock, and
  // the server entry just added is never looked at.
  mp.rooms.mark_broken();
  EXPECT_FALSE(multiplayer_active(mp)) << "an unusable rooms table answers false";
}

TEST(Registry, TwoEntriesOfOneInstanceAndTheServerCheck) {
  Multiplayer mp;
  auto stopped = fake_room("inst", "stopped", 0, "server");
  stopped.session.id = "old";
  auto running = fake_room("inst", "running", 0, "world");
  running.session.id = "new";
  auto guest = fake_room("inst", "running", 0, "join");
  guest.session.id = "guest";
  // The guest holds a stop line as well, so it is its join mode that keeps it from passing as a
  // dedicated server.
  guest.server_stop = runtime::make_one_shot().first;
  ASSERT_TRUE(insert_room(mp, "old", std::move(stopped)));
  ASSERT_TRUE(insert_room(mp, "new", std::move(running)));
  ASSERT_TRUE(insert_room(mp, "guest", std::move(guest)));
  ASSERT_TRUE(insert_room(mp, "other", fake_room("other", "running", 0)));

  // Held to the end of the test, because find_room returns pointers into the table.
  auto rooms = mp.rooms.lock();
  ASSERT_TRUE(rooms);
  EXPECT_EQ(rooms_of_instance(**rooms, "inst").size(), 3u);
  EXPECT_EQ(find_room(**rooms, "new")->session.status, "running");
  // Session ids match whole: "ne" does not find "new".
  EXPECT_EQ(find_room(**rooms, "ne"), nullptr);
  EXPECT_FALSE(has_server_stop_line(**rooms, "inst")) << "a guest entry is no dedicated server";
  // The old entry has server mode, so a stop line makes it count although its status is stopped.
  find_room(**rooms, "old")->server_stop = runtime::make_one_shot().first;
  EXPECT_TRUE(has_server_stop_line(**rooms, "inst"));
  EXPECT_FALSE(has_server_stop_line(**rooms, "other"));
}

TEST(Registry, UpsertKeepsHandlesAndInsertDropsTheReplacedEntry) {
  Multiplayer mp;
  FakeLink relay;
  auto [stop, stop_rx] = runtime::make_one_shot();
  auto [exit_tx, exit_rx] = runtime::make_watch(false);
  auto record = fake_room("a", "preparing", 0).session;
  ASSERT_TRUE(upsert_session(mp, record, std::move(stop), exit_rx));
  (**mp.rooms.lock()).at(record.id).relay = relay.relay();

  record.status = "running";
  auto [other_stop, other_rx] = runtime::make_one_shot();
  // The second upsert finds the id present: it updates the session record but leaves the entry's
  // relay, stop line and exit signal alone, and the stop sender passed in is dropped.
  ASSERT_TRUE(upsert_session(mp, record, std::move(other_stop), runtime::WatchReceiver()));
  EXPECT_EQ(other_rx.state(), runtime::OneShotState::dropped) << "an existing entry keeps its own stop line";
  {
    // The block gives the rooms lock back before list_sessions takes it.
    auto rooms = mp.rooms.lock();
    auto& entry = (**rooms).at(record.id);
    EXPECT_EQ(entry.session.status, "running");
    EXPECT_TRUE(entry.relay && entry.server_stop);
    EXPECT_FALSE(entry.exit_signal.sender_gone());
  }
  auto sessions = list_sessions(mp);
  ASSERT_TRUE(sessions);
  EXPECT_EQ(*sessions, std::vector<MultiplayerSession>{record});

  // Inserting under an id in use replaces the whole entry, unlike an upsert. The old handles go
  // with it, so the relay is aborted and the stop line dropped unsent.
  ASSERT_TRUE(insert_room(mp, record.id, fake_room("b", "preparing", 0)));
  EXPECT_EQ(relay.aborts->load(), 1);
  EXPECT_EQ(stop_rx.state(), runtime::OneShotState::dropped);
}

TEST(Registry, BrokenLocksGiveTheirTexts) {
  Multiplayer mp;
  mp.rooms.mark_broken();
  mp.preparing.mark_broken();
  EXPECT_EQ(upsert_session(mp, {}, std::nullopt, {}).error(), kRoomsLockFailed);
  EXPECT_EQ(insert_room(mp, "x", RoomEntry()).error(), kRoomsLockFailed);
  EXPECT_EQ(list_sessions(mp).error(), kRoomsLockFailed);
  EXPECT_EQ(insert_preparing(mp, "x").error(), kPreparingLockFailed);
}

TEST(Registry, GuardsRemoveTheirIds) {
  auto mp = std::make_shared<Multiplayer>();
  // The value tells whether the id was already there: false for the first insert, true for the
  // second.
  EXPECT_EQ(insert_preparing(*mp, "a"), false);
  EXPECT_EQ(insert_preparing(*mp, "a"), true);
  (*mp->pending_joins.lock())->emplace("a", runtime::make_cancel_flag());
  (*mp->pending_joins.lock())->emplace("b", runtime::make_cancel_flag());
  {
    PreparingGuard preparing(mp, "a");
    PendingJoinGuard join(mp, "a");
  }
  EXPECT_TRUE((*mp->preparing.lock())->empty());
  // The guard took out only its own id; the join of "b" stays.
  EXPECT_EQ((*mp->pending_joins.lock())->size(), 1u);
  EXPECT_TRUE((*mp->pending_joins.lock())->contains("b"));
  // An unusable lock: the guard removes nothing and reports nothing.
  (*mp->preparing.lock())->insert("c");
  // The guard below is destroyed with the lock already unusable, and its destructor must get
  // through that quietly.
  mp->preparing.mark_broken();
  { PreparingGuard preparing(mp, "c"); }
}

TEST(Registry, SessionEventCarriesTheRecord) {
  platform::HeadlessApp app;
  auto record = fake_room("a", "running", 9).session;
  emit_session_event(app, record);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "multiplayer-session");
  EXPECT_EQ(app.events()[0].second, session_to_json(record));
}

}  // namespace
}  // namespace quendari::multiplayer
