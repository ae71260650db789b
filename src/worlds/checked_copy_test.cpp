/*
 * Checks that a copy either arrives whole or leaves no target behind, for both ways of moving the
 * bytes. The parameterised tests run once with the kernel copy and once with read and write,
 * switched by the fixture. Changes in the middle of a copy are produced without threads: a hook
 * runs on the copying thread after a block and edits the source or sets the cancel flag, so the
 * moment is known exactly.
 */
#include "worlds/checked_copy.hpp"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "worlds/cancellation.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::worlds {
namespace {

namespace fs = std::filesystem;

// The hook is global and its lambdas refer to locals of the test, so it must be cleared on leaving
// the scope, also when an ASSERT returns early.
struct HookGuard {
  explicit HookGuard(std::function<void(std::uint64_t)> hook) { set_copy_block_hook(std::move(hook)); }
  ~HookGuard() { set_copy_block_hook(nullptr); }
};

// Each behaviour holds for the in-kernel copy and for the read-and-write path
// that stands in where the kernel cannot copy between the two files.
class CheckedCopyPath : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_in_kernel_copy(GetParam()); }
  // The switch is global too; putting it back keeps the read-and-write setting from reaching later
  // tests.
  void TearDown() override { set_in_kernel_copy(true); }
};

INSTANTIATE_TEST_SUITE_P(BothPaths, CheckedCopyPath, testing::Bool(),
                         [](const auto& info) { return info.param ? "in_kernel" : "read_write"; });

TEST_P(CheckedCopyPath, CopiesWholeFilesAndEmptyOnes) {
  fakes::TempDir dir;
  // Three full blocks and 17 bytes, so the end of the file does not fall on a block boundary.
  std::string data(3 * kCopyBlock + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  fakes::write_file(dir / "src", data);
  ASSERT_TRUE(copy_file_checked(dir / "src", dir / "dst", nullptr));
  EXPECT_EQ(fakes::read_file(dir / "dst"), data);
  fakes::write_file(dir / "empty", "");
  ASSERT_TRUE(copy_file_checked(dir / "empty", dir / "empty-copy", nullptr));
  EXPECT_TRUE(fs::exists(dir / "empty-copy"));
  EXPECT_EQ(fs::file_size(dir / "empty-copy"), 0u);
}

// Needs no parameter, because the copy fails on creating the target before a path is chosen.
TEST(CheckedCopy, ExistingTargetIsNeverTouched) {
  fakes::TempDir dir;
  fakes::write_file(dir / "src", "new");
  fakes::write_file(dir / "dst", "old");
  EXPECT_FALSE(copy_file_checked(dir / "src", dir / "dst", nullptr));
  EXPECT_EQ(fakes::read_file(dir / "dst"), "old");
}

TEST_P(CheckedCopyPath, SourceChangingMidCopyLeavesNoTarget) {
  fakes::TempDir dir;
  const std::string data(2 * kCopyBlock, 'a');
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* message;
  };
  // The noted length is 131,072 bytes. Growing by one makes the total 131,073, which exceeds it;
  // shrinking to 65,546 leaves 10 bytes after the first block, so the total ends short. Each case
  // has its own message.
  const std::vector<Case> cases = {
      {"grows by one byte", [](const fs::path& p) { std::ofstream(p, std::ios::app) << 'x'; }, kCopySourceGrew},
      {"shrinks", [](const fs::path& p) { fs::resize_file(p, kCopyBlock + 10); }, kCopySourceShrank},
  };
  for (const auto& c : cases) {
    // Written afresh for each case, since the previous one changed the file.
    fakes::write_file(dir / "src", data);
    bool changed = false;
    HookGuard hook([&](std::uint64_t copied) {
      // Acts once, after the first block, while the copy still has a block to read.
      if (copied == kCopyBlock && !changed) {
        changed = true;
        c.change(dir / "src");
      }
    });
    auto status = copy_file_checked(dir / "src", dir / "dst", nullptr);
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error(), c.message) << c.what;
    EXPECT_FALSE(fs::exists(dir / "dst")) << c.what;
  }
}

TEST_P(CheckedCopyPath, CancelMidCopyLeavesNoTarget) {
  fakes::TempDir dir;
  fakes::write_file(dir / "src", std::string(4 * kCopyBlock, 'c'));
  auto cancel = runtime::make_cancel_flag();
  HookGuard hook([&](std::uint64_t copied) {
    // The flag is set after the second of four blocks, and the poll before the third block stops
    // the copy.
    if (copied >= 2 * kCopyBlock) cancel->store(true);
  });
  EXPECT_EQ(copy_file_checked(dir / "src", dir / "dst", cancel).error(), kExportCancelled);
  EXPECT_FALSE(fs::exists(dir / "dst"));
  // A missing source leaves no empty target either.
  EXPECT_FALSE(copy_file_checked(dir / "absent", dir / "dst2", nullptr));
  EXPECT_FALSE(fs::exists(dir / "dst2"));
}

// A source on another file system (memory-backed here), where the kernel may
// refuse to copy between the two: the bytes still arrive whole.
TEST(CheckedCopy, CopiesAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no memory-backed file system here";
  fakes::TempDir dir;
  // The process id keeps test runs at the same time from sharing this file.
  const fs::path shm_source = fs::path("/dev/shm") / ("quendari-copy-" + std::to_string(::getpid()));
  std::string data(2 * kCopyBlock + 5, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  fakes::write_file(shm_source, data);
  auto status = copy_file_checked(shm_source, dir / "dst", nullptr);
  // Removed before the assertion, which would otherwise return early on failure and leave the file
  // in shared memory.
  fs::remove(shm_source);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(fakes::read_file(dir / "dst"), data);
}

}  // namespace
}  // namespace quendari::worlds
