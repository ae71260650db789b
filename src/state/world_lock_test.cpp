/*
 * Checks that a world folder can be locked only while no one else uses it, against a fresh state
 * table and a real session.lock for each test. Conflicts are produced in three ways: a second lock
 * in this process, a record lock held by a forked child, and an instance listed as running. The
 * remaining tests cover refusals that come before the lock file is opened, and the check used
 * before an instance's files are changed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/system_error.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;

constexpr const char* kInUse = "存档正被其他进程使用，请先退出游戏。";

class WorldLockTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(save); }
  void mark_running(const std::string& id) {
    // The handle is local, so the table is released before the test calls code that locks it
    // again.
    auto table = state.processes.lock();
    ASSERT_TRUE(table.has_value());
    (*table)->emplace(id, RunningGame{id, 4242});
  }

  const fakes::TempDir scratch;
  // Initialised from scratch, which must therefore stay declared before it.
  fs::path save = scratch.path() / "saves" / "World 1";
  AppState state;
};

TEST_F(WorldLockTest, SecondLockInTheSameProcessIsRefusedUntilTheFirstIsDropped) {
  auto first = lock_world(state, "inst", save);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(fs::exists(save / "session.lock"));

  const auto second = lock_world(state, "inst", save);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kInUse);

  *first = WorldLock();
  EXPECT_TRUE(lock_world(state, "inst", save).has_value());
}

TEST_F(WorldLockTest, ExistingContentIsKept) {
  write_file(save / "session.lock", "\xE2\x98\x83");
  // The returned lock is a temporary, already closed when the file is read back.
  ASSERT_TRUE(lock_world(state, "inst", save).has_value());
  EXPECT_EQ(read_file(save / "session.lock"), "\xE2\x98\x83");
}

// The game holds a record lock on session.lock while the world is open; the
// launcher must see that and keep away.
TEST_F(WorldLockTest, RecordLockOfAnotherProcessConflicts) {
  // One pipe reports that the child has its lock, the other keeps the child alive. Closing
  // release[1] ends the child's blocking read, and its exit then drops the record lock.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const fs::path lock_file = save / "session.lock";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the parent's end may stay open, or the release never arrives.
    ::close(release[1]);
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0644);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // F_SETLK does not wait, so a failed lock is reported as 'n' instead of hanging the test.
    const char status = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &status, 1);
    char byte;
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char status = 0;
  // Waits for the child's report, so lock_world cannot run before the lock is taken. A child that
  // dies early closes its end and the read gives 0, not 1.
  const auto got = ::read(ready[0], &status, 1);
  ::close(ready[0]);
  const auto refused = lock_world(state, "inst", save);
  ::close(release[1]);
  int exit_status = 0;
  ::waitpid(child, &exit_status, 0);
  // Asserted only after the child is reaped, because a failing ASSERT returns at once and would
  // leave it behind.
  ASSERT_EQ(got, 1);
  ASSERT_EQ(status, 'y');
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kInUse);
  EXPECT_TRUE(lock_world(state, "inst", save).has_value());
}

TEST_F(WorldLockTest, RunningGameIsRefusedBeforeTheFileIsTouched) {
  mark_running("inst");
  const auto locked = lock_world(state, "inst", save);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error(), "请先保存并退出游戏，再管理存档。");
  EXPECT_FALSE(fs::exists(save / "session.lock"));
  // The same folder is accepted under another id: the table is searched by instance, not by path.
  EXPECT_TRUE(lock_world(state, "other", save).has_value());
}

TEST_F(WorldLockTest, MissingSaveFolderAndLinkedLockFile) {
  // An open that fails would answer kInUse, so the system's text shows that the path check refused
  // first.
  EXPECT_EQ(lock_world(state, "inst", scratch.path() / "nope").error(), system_error_text(ENOENT));
  fs::create_symlink(scratch.path() / "elsewhere", save / "session.lock");
  EXPECT_EQ(lock_world(state, "inst", save).error(), "自动化不允许跟随符号链接。");
  // Opening a dangling link with O_CREAT would create its target if the link were followed.
  EXPECT_FALSE(fs::exists(scratch.path() / "elsewhere"));
}

TEST_F(WorldLockTest, BrokenProcessTable) {
  state.processes.mark_broken();
  EXPECT_EQ(lock_world(state, "inst", save).error(), "进程状态读取失败");
  EXPECT_EQ(ensure_instance_not_running(state, "inst").error(), "运行状态读取失败");
}

TEST_F(WorldLockTest, EnsureInstanceNotRunning) {
  EXPECT_TRUE(ensure_instance_not_running(state, "inst").has_value());
  mark_running("inst");
  EXPECT_EQ(ensure_instance_not_running(state, "inst").error(), "请先在游戏中保存并退出，再修改实例文件。");
  EXPECT_TRUE(ensure_instance_not_running(state, "other").has_value());
}

}  // namespace
}  // namespace quendari::state
