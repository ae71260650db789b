// A save the game has open, or whose instance's game runs, is never touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "worlds/level_test_support.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

// One world command under test, with the arguments it needs besides the instance and save name.
struct Command {
  const char* name;
  state::CommandHandler handler;
  json extra;
};

// The test parameter is an index into command()'s list, so each test below runs once per command.
class SaveInUse : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    write_level(save / "level.dat",
                level_document({{"allowCommands", byte_value(1)},
                                {"GameRules", NbtValue(NbtCompound{{{"pvp", byte_value(1)}}})}}));
    write_file(save / "region" / "r.0.0.mca", "region");
    fs::create_directories(elsewhere);
    before = read_file(save / "level.dat");
  }
  const Command& command() {
    static const std::vector<Command> commands{
        {"save_world_rules", save_world_rules_command, {{"changes", {{"pvp", "false"}}}}},
        {"move_world", move_world_command, {{"destination", ""}}},
        {"delete_world", delete_world_command, json::object()},
    };
    // at() throws for an index outside the list, so the Values at the end must grow with it.
    return commands.at(static_cast<std::size_t>(GetParam()));
  }
  Result<nlohmann::ordered_json> run() {
    json args{{"id", "inst"}, {"name", "World"}};
    args.update(command().extra);
    // The command list is static and shared, while each test has its own folder, so the empty
    // destination is filled in here.
    if (args.contains("destination")) args["destination"] = elsewhere.string();
    return f.call(command().handler, args);
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(save / "level.dat"), before);
    EXPECT_EQ(read_file(save / "region" / "r.0.0.mca"), "region");
    // Also catches a move that copied something before it was refused.
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }

  // `save` and `elsewhere` are built from `f`, so it must stay declared before them.
  WorldsFixture f;
  fs::path save = f.game_dir / "saves" / "World";
  fs::path elsewhere = f.root / "elsewhere";
  std::string before;
};

TEST_P(SaveInUse, TheGamesOwnFileLockKeepsTheSave) {
  SCOPED_TRACE(command().name);
  // The lock is held until the test ends, so it covers the whole command.
  RecordLockHolder game(save / "session.lock");
  ASSERT_TRUE(game.holding());
  auto answer = run();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "存档正被其他进程使用，请先退出游戏。");
  expect_untouched();
}

TEST_P(SaveInUse, ARunningGameOfTheInstanceKeepsTheSave) {
  SCOPED_TRACE(command().name);
  f.mark_running();
  auto answer = run();
  ASSERT_FALSE(answer.has_value());
  // The message differs from the lock's, which shows which of the two checks refused.
  EXPECT_EQ(answer.error(), "请先保存并退出游戏，再管理存档。");
  expect_untouched();
}

TEST_P(SaveInUse, SucceedsOnceTheGameHasLetGo) {
  // Runs the same arguments once the lock holder is gone, proving that the refusals above do not
  // come from a bad request.
  SCOPED_TRACE(command().name);
  { RecordLockHolder game(save / "session.lock"); }
  EXPECT_TRUE(run().has_value());
}

INSTANTIATE_TEST_SUITE_P(WorldCommands, SaveInUse, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace quendari::worlds
