#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"

namespace quendari::multiplayer {
namespace {

using fakes::FakeLink;
using fakes::fake_room;

TEST(LinkHandles, DroppingStopsTheLinkWithoutWaiting) {
  FakeLink relay_link, p2p_link, tool_link;
  {
    auto relay = relay_link.relay();
    auto moved = std::move(relay);  // a moved-from handle stops nothing
    auto p2p = p2p_link.p2p();
    auto tool = tool_link.terracotta();
    EXPECT_TRUE(moved.active());
    EXPECT_EQ(relay_link.aborts->load(), 0);
  }
  EXPECT_EQ(relay_link.aborts->load(), 1);
  EXPECT_FALSE(relay_link.state->active()) << "the relay handle clears the flag itself";
  EXPECT_TRUE(p2p_link.state->stop_requested());
  EXPECT_TRUE(p2p_link.state->active()) << "the p2p task ends by itself";
  EXPECT_TRUE(tool_link.state->stop_requested());
}

TEST(LinkHandles, OutsideToolErrorText) {
  FakeLink link;
  auto tool = link.terracotta();
  EXPECT_FALSE(tool.last_error().has_value());
  link.record_error("失败");
  EXPECT_EQ(tool.last_error(), "失败");
  link.error_text->mark_broken();
  EXPECT_FALSE(tool.last_error().has_value());
}

TEST(Session, JsonKeysInDeclarationOrder) {
  MultiplayerSession s{"id", "inst", "server", "p2p", "CODE", "1.2.3.4:5", "/dir", "running", "err", 12};
  EXPECT_EQ(session_to_json(s).dump(),
            R"({"id":"id","instance":"inst","mode":"server","network":"p2p","code":"CODE","address":"1.2.3.4:5",)"
            R"("directory":"/dir","status":"running","error":"err","expires":12})");
}

TEST(MultiplayerActive, WhatStillNeedsStopping) {
  Multiplayer mp;
  EXPECT_FALSE(multiplayer_active(mp));

  (*mp.rooms.lock())->emplace("world", fake_room("world", "stopped", 0));
  EXPECT_FALSE(multiplayer_active(mp)) << "a room without links or a running server";

  (*mp.rooms.lock())->emplace("server", fake_room("server", "running", 0, "server"));
  EXPECT_TRUE(multiplayer_active(mp)) << "a hosted server that has not ended";
  (**mp.rooms.lock()).at("server").exit_signal->store(true);
  EXPECT_FALSE(multiplayer_active(mp));

  FakeLink link;
  (**mp.rooms.lock()).at("world").p2p = link.p2p();
  EXPECT_TRUE(multiplayer_active(mp)) << "a room holding a link";
  (**mp.rooms.lock()).at("world").p2p.reset();
  EXPECT_FALSE(multiplayer_active(mp));

  (*mp.pending_joins.lock())->emplace("j", runtime::make_cancel_flag());
  EXPECT_TRUE(multiplayer_active(mp));
  mp.pending_joins.mark_broken();
  EXPECT_FALSE(multiplayer_active(mp)) << "an unusable joins table counts as empty";

  (*mp.starting.lock())->insert("s");
  EXPECT_TRUE(multiplayer_active(mp));
  (*mp.rooms.lock())->clear();
  mp.starting.mark_broken();
  (**mp.rooms.lock()).emplace("server", fake_room("server", "running", 0, "server"));
  mp.rooms.mark_broken();
  EXPECT_FALSE(multiplayer_active(mp)) << "an unusable rooms table answers false";
}

}  // namespace
}  // namespace quendari::multiplayer
