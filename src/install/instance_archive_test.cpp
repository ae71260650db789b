/*
 * Checks archiving and restoring against a real data folder and a clock that the test moves by
 * hand. After each change, the list in memory is compared with the saved one, and refusals must
 * leave both the list and the archives folder as they were.
 */
#include "install/instance_archive.hpp"

#include <gtest/gtest.h>

#include "install/instance_test_support.hpp"
#include "install/archived_instances.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::InstanceData;

class InstanceArchive : public ::testing::Test {
 protected:
  InstanceData data;
};

TEST_F(InstanceArchive, ArchiveRestoreArchiveLeavesTwoRecords) {
  auto instance = data.add_managed("Fabric");
  auto other = data.add_managed("Quilt");
  ASSERT_EQ(archive_instance(*data.state, instance.id), ok());
  EXPECT_EQ(data.listed(), std::vector<state::Instance>{other});
  EXPECT_EQ(data.saved(), data.listed());
  EXPECT_TRUE(fs::is_directory(instance.game_dir));

  ASSERT_EQ(restore_instance(*data.state, instance.id), ok());
  EXPECT_EQ(data.listed(), (std::vector<state::Instance>{other, instance}));
  EXPECT_EQ(data.saved(), data.listed());
  // The record file is still on disk here, but an instance that is already listed is not offered
  // for restoring a second time.
  EXPECT_EQ(restore_instance(*data.state, instance.id), fail(kNoArchivedRecord));

  // Record file names end in the time in seconds, so moving the clock gives the second archiving
  // its own file.
  data.clock->advance(std::chrono::seconds(5));
  ASSERT_EQ(archive_instance(*data.state, instance.id), ok());
  EXPECT_EQ(entry_names(data.data() / "archives").size(), 2u);
  const auto offered = install::list_archived_instances(*data.state);
  // Two record files for one id are offered as a single instance.
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], instance);
}

TEST_F(InstanceArchive, AVanishedFolderIsRefused) {
  auto instance = data.add_managed("Fabric");
  ASSERT_EQ(archive_instance(*data.state, instance.id), ok());
  fs::remove_all(instance.game_dir);
  EXPECT_EQ(restore_instance(*data.state, instance.id), fail(kArchivedFolderGone));
  EXPECT_TRUE(data.listed().empty());
}

TEST_F(InstanceArchive, RefusedWhileRunningOrBusy) {
  auto instance = data.add_managed("Fabric");
  (*data.state->processes.lock())->emplace(instance.id, state::RunningGame{});
  EXPECT_EQ(archive_instance(*data.state, instance.id), fail(kArchiveRunning));
  (*data.state->processes.lock())->clear();
  {
    // The lock is held for this block only, standing in for another operation in progress.
    auto held = data.state->operation_lock.try_lock();
    EXPECT_EQ(archive_instance(*data.state, instance.id), fail(kArchiveBusy));
  }
  EXPECT_EQ(data.listed().size(), 1u);
  // Both refusals come before the record is written, so the folder was never created.
  EXPECT_FALSE(fs::exists(data.data() / "archives"));
  EXPECT_EQ(archive_instance(*data.state, "nobody"), fail("找不到这个实例，请刷新列表。"));
}

}  // namespace
}  // namespace quendari::install
