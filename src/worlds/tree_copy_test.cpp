/*
 * Runs the verified copies on real files in a temporary folder. The fixture builds a small source
 * tree before each of its tests; a test then adds what it needs, copies, and checks what arrived,
 * what stayed at the source and the exact error text. The injected faults live outside the fixture
 * object, so the teardown clears them for the next test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/system_error.hpp"
#include "worlds/management_test_support.hpp"
#include "worlds/move_faults.hpp"
#include "worlds/tree_copy.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;

class TreeCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(source / "level.dat", "level");
    write_file(source / "region" / "r.0.0.mca", std::string(300'000, 'r'));
    // An empty file two levels down: sendfile answers 0 on its first call, yet the file must still
    // be created.
    write_file(source / "DIM-1" / "data" / "raids.dat", "");
    fs::create_directories(source / "empty");
  }
  void TearDown() override { inject_move_faults({}); }

  fakes::TempDir scratch;
  fs::path source = scratch / "World";
  fs::path copy = scratch / "Copy";
};

TEST_F(TreeCopy, CopiesEveryFileAndFolderButTheGamesLockMarkers) {
  write_file(source / "session.lock", "\xE2\x98\x83");
  // The second marker lies in a subfolder, which shows that the recursion skips the name too and
  // not just the top call.
  write_file(source / "DIM-1" / "session.lock", "x");
  ASSERT_TRUE(copy_tree_verified(source, copy).has_value());
  EXPECT_EQ(read_file(copy / "level.dat"), "level");
  EXPECT_EQ(read_file(copy / "region" / "r.0.0.mca"), std::string(300'000, 'r'));
  EXPECT_TRUE(fs::exists(copy / "DIM-1" / "data" / "raids.dat"));
  EXPECT_TRUE(fs::is_directory(copy / "empty"));
  EXPECT_FALSE(fs::exists(copy / "session.lock"));
  EXPECT_FALSE(fs::exists(copy / "DIM-1" / "session.lock"));
  EXPECT_TRUE(fs::exists(source / "session.lock"));
}

TEST_F(TreeCopy, ExistingDestinationIsRefusedAndKept) {
  write_file(copy / "mine.txt", "mine");
  auto copied = copy_tree_verified(source, copy);
  ASSERT_FALSE(copied.has_value());
  // The mkdir that opens the copy is what fails here, before the source is listed, so nothing is
  // added beside mine.txt.
  EXPECT_EQ(copied.error(), system_error_text(EEXIST));
  EXPECT_EQ(names_in(copy), std::vector<std::string>{"mine.txt"});
}

// Neither a link nor a special file is copied as if it were a file: a FIFO
// would block the copy for ever.
TEST_F(TreeCopy, LinksAndSpecialFilesStopTheCopy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"link to a file", [](const fs::path& at) { fs::create_symlink("/etc/hostname", at); }, kMovedSaveHasLink},
      {"dangling link", [](const fs::path& at) { fs::create_symlink("nowhere", at); }, kMovedSaveHasLink},
      {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, kMovedSaveHasSpecialFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One level down, so the refusal has to come back up through the recursive call.
    const fs::path odd = source / "region" / "odd";
    c.make(odd);
    // A stopped copy leaves its partial tree behind. With one shared target the second case would
    // fail with EEXIST instead of the expected text.
    const fs::path target = scratch / ("copy-" + new_uuid_v4());
    auto copied = copy_tree_verified(source, target);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error(), c.expected);
    fs::remove(odd);
  }
}

TEST_F(TreeCopy, AFailingFileCopyIsReportedWithTheSystemText) {
  // The tree holds three regular files, so a second file copy is reached whatever order the folder
  // is listed in.
  inject_move_faults({.failing_file = 2, .error_number = ENOSPC});
  auto copied = copy_tree_verified(source, copy);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), system_error_text(ENOSPC));
  EXPECT_EQ(read_file(source / "level.dat"), "level");
}

TEST(FileCopy, SingleFileIsCopiedAndComparedToANewName) {
  fakes::TempDir scratch;
  write_file(scratch / "a.png", "picture");
  ASSERT_TRUE(copy_file_verified(scratch / "a.png", scratch / "b.png", "differs").has_value());
  EXPECT_EQ(read_file(scratch / "b.png"), "picture");
  auto again = copy_file_verified(scratch / "a.png", scratch / "b.png", "differs");
  ASSERT_FALSE(again.has_value());
  // O_EXCL refuses the name before any digest is taken, hence the system text and not "differs".
  EXPECT_EQ(again.error(), system_error_text(EEXIST));
}

}  // namespace
}  // namespace quendari::worlds
