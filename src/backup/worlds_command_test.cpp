/*
 * Runs the `backup_worlds` command through a fixture and compares its answer with worlds laid out
 * on disk. One test fixes the exact JSON and its order, the other fixes the cap on entries.
 */
#include "backup/worlds_command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/backup_test_support.hpp"

namespace quendari::backup {
namespace {

TEST(BackupWorlds, ListsValidWorldsOfEachInstanceInOrder) {
  BackupCommandFixture f;
  const auto first = f.add_instance("a-id", "第一");
  const auto second = f.add_instance("b-id", "第二");
  make_world(first / "世界");
  // Neither this folder, whose level.dat is not gzip, nor the loose file below may appear in the
  // answer.
  fakes::write_file(first / "broken/level.dat", "not gzip");
  fakes::write_file(first / "stray.txt", "x");
  make_world(second / "other");
  // A game folder that was never created must add no rows and must not make the command fail.
  state::Instance without_saves;
  without_saves.id = "c-id";
  without_saves.game_dir = (f.dir / "nowhere").string();
  (**f.state->config.lock()).instances.push_back(without_saves);

  auto answer = f.call("backup_worlds");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), R"([{"instance":"第一","instance_id":"a-id","world":"世界"},)"
                            R"({"instance":"第二","instance_id":"b-id","world":"other"}])");
}

TEST(BackupWorlds, LooksAtTheFirst500EntriesOnly) {
  BackupCommandFixture f;
  const auto saves = f.add_instance("a-id", "多");
  // 600 valid worlds against a limit of 500, so the size shows the cut.
  for (int i = 0; i < 600; ++i) make_world(saves / ("w" + std::to_string(i)));
  auto answer = f.call("backup_worlds");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->size(), 500u);
}

}  // namespace
}  // namespace quendari::backup
