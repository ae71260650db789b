/*
 * Calls instance_list through the command fixture and checks the shape and order of its answer,
 * plus the two messages for broken locks. State is set up directly under the same locks the
 * command takes, so each lock is released before the call.
 */
#include <gtest/gtest.h>

#include "install/instance_list_command.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::install {
namespace {

using fakes::CommandFixture;

TEST(InstanceList, FreshStateAnswersEmptyLists) {
  CommandFixture f;
  auto answer = f.call("instance_list");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"instances":[],"running":[]})");
}

TEST(InstanceList, InstancesInStoredOrderWithSortedKeysAndRunningIds) {
  CommandFixture f;
  {
    auto config = f.state->config.lock();
    ASSERT_TRUE(config.has_value());
    state::Instance a;
    a.id = "b-id";
    a.name = "Zed";
    a.version = "1.21";
    a.loader = "原版";
    a.game_dir = "/games/zed";
    a.created_at = 10;
    state::Instance b = a;
    // Ids and names run against the alphabet, Zed before Alpha, so a sorted list would fail the
    // checks below.
    b.id = "a-id";
    b.name = "Alpha";
    b.last_played = 20;
    (*config)->instances = {a, b};
  }
  {
    auto processes = f.state->processes.lock();
    (**processes)["b-id"] = state::RunningGame{"b-id", 42};
  }
  auto answer = f.call("instance_list");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ((*answer)["instances"].size(), 2u);
  EXPECT_EQ((*answer)["instances"][0]["id"], "b-id");
  EXPECT_EQ((*answer)["instances"][1]["id"], "a-id");
  EXPECT_EQ((*answer)["instances"][1]["last_played"], 20);
  // Only the second instance sets last_played; the unset value appears as null instead of being
  // left out.
  EXPECT_TRUE((*answer)["instances"][0]["last_played"].is_null());
  EXPECT_EQ((*answer)["instances"][0].begin().key(), "auto_tolvaren_game");
  EXPECT_EQ((*answer)["running"].dump(), R"(["b-id"])");
}

TEST(InstanceList, BrokenLocksAreReported) {
  {
    CommandFixture f;
    // Breaking makes lock() return no value, the branch the command turns into its message.
    f.state->config.mark_broken();
    auto answer = f.call("instance_list");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "读取实例失败");
  }
  {
    CommandFixture f;
    f.state->processes.mark_broken();
    auto answer = f.call("instance_list");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "读取进程失败");
  }
}

}  // namespace
}  // namespace quendari::install
