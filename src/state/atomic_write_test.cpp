/*
 * Runs the atomic file writers against a real scratch folder and checks what is left on disk:
 * bytes, mode bits and folder listing. Several cases list the folder because a leftover temporary
 * file would show up there as an extra name. The fault cases set a process-wide fault, write
 * through it, then clear it and write again; the fixture clears it once more so that it cannot
 * reach later tests. The last case has two threads replace one file while the main thread reads
 * it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "core/system_error.hpp"
#include "state/atomic_write_faults.hpp"
#include "state/file_safety.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;

// Directory order is unspecified, so the names are sorted before they are compared. Hidden names
// are included, so a dot-prefixed temporary file would be seen too.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomically, CreatesTheMissingFolderChain) {
  const fakes::TempDir scratch;
  // None of a, b and c exists yet, so the writer has to create three levels before it can place
  // the file.
  const fs::path target = scratch.path() / "a" / "b" / "c" / "state.json";
  ASSERT_TRUE(write_file_atomically(target, "{\"x\":1}").has_value());
  EXPECT_EQ(read_file(target), "{\"x\":1}");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST(WriteFileAtomically, ReplacesExistingContentAndKeepsItsMode) {
  const fakes::TempDir scratch;
  const fs::path target = scratch.path() / "state.json";
  // The old content is far longer than the new: an overwrite in place without truncation would
  // leave thousands of "o" after "new".
  write_file(target, std::string(10000, 'o'));
  // The mode is set explicitly after the file exists, so the umask has no say in it.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomically(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits but keeps the set-ID and sticky bits, so a stray one would
  // fail the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"});
}

// Set-user-ID, set-group-ID and sticky bits never pass to the new file, only
// the permission bits do.
TEST(WriteFileAtomically, KeepsOnlyThePermissionBitsOfTheReplacedFile) {
  const fakes::TempDir scratch;
  const fs::path target = scratch.path() / "state.json";
  // 04777 must come out as 0777, 02750 as 0750, 01644 as 0644 and 07600 as 0600.
  for (unsigned mode : {04777u, 02750u, 01644u, 07600u}) {
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomically(target, "new").has_value());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 0777u) << std::oct << mode;
  }
}

TEST(WriteFileAtomically, NewFileModeAndNoReplace) {
  const fakes::TempDir scratch;
  const fs::path target = scratch.path() / "key.pem";
  // With replace off, an existing target makes the write fail. The mode is given because a new
  // file has no predecessor to take one from.
  const AtomicWriteOptions private_new{.new_file_mode = 0600, .replace = false};
  ASSERT_TRUE(write_file_atomically(target, "first", private_new).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Something already there: left alone, no temporary file stays behind.
  auto second = write_file_atomically(target, "second", private_new);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), system_error_text(EEXIST));
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"key.pem"});
}

TEST(WritePrivateFileAtomically, OwnerOnlyFromCreationAndAfterReplacingAWiderFile) {
  const fakes::TempDir scratch;
  const fs::path target = scratch.path() / "runtime" / "launch.args";
  ASSERT_TRUE(write_private_file_atomically(target, "\"--accessToken\"\n").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // At 0644 the two writers differ: write_file_atomically would keep this mode, the private one
  // must go back to 0600.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(write_private_file_atomically(target, "new").has_value());
  EXPECT_EQ(read_file(target), "new");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a secret never inherits a wider mode";
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"launch.args"});
}

TEST(WriteFileAtomically, EmptyBytesGiveAnEmptyFile) {
  const fakes::TempDir scratch;
  write_file(scratch.path() / "f", "old");
  ASSERT_TRUE(write_file_atomically(scratch.path() / "f", "").has_value());
  EXPECT_EQ(read_file(scratch.path() / "f"), "");
}

TEST(WriteFileAtomically, TargetWithoutParent) {
  // std::filesystem calls "/" its own parent, while the parent of an empty path is empty. Both
  // forms must give the same error, so a check for an empty parent alone would not do.
  EXPECT_EQ(write_file_atomically("/", "x").error(), "文件路径没有父目录");
  EXPECT_EQ(write_file_atomically("", "x").error(), "文件路径没有父目录");
}

TEST(WriteFileAtomically, ParentThatIsAFileGivesTheSystemErrorText) {
  const fakes::TempDir scratch;
  write_file(scratch.path() / "file", "x");
  const auto written = write_file_atomically(scratch.path() / "file" / "child", "y");
  ASSERT_FALSE(written.has_value());
  // Only the marker is checked, so the case does not depend on which error number the system picks
  // for a file used as a folder.
  EXPECT_NE(written.error().find("(os error "), std::string::npos);
  EXPECT_EQ(read_file(scratch.path() / "file"), "x");
}

// The step to break and the error number to report; the same number must come back in the writer's
// error text.
struct FaultCase {
  AtomicWriteStep step;
  int error_number;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter with it
// instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << "step " << static_cast<int>(c.step) << ", errno " << c.error_number;
}

class AtomicWriteFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  // TearDown also runs after a failed ASSERT has left the test body early, before its own reset.
  void TearDown() override { inject_atomic_write_fault(AtomicWriteStep::none, 0); }
};

TEST_P(AtomicWriteFault, LeavesTheOldBytesAndNoTemporaryFile) {
  const fakes::TempDir scratch;
  const fs::path target = scratch.path() / "state.json";
  write_file(target, "old bytes");
  inject_atomic_write_fault(GetParam().step, GetParam().error_number);

  const auto written = write_file_atomically(target, "new bytes");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), system_error_text(GetParam().error_number));
  EXPECT_EQ(read_file(target), "old bytes");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"});

  // A missing target stays missing.
  const auto fresh = write_file_atomically(scratch.path() / "new.json", "x");
  ASSERT_FALSE(fresh.has_value());
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"});

  // Once the fault is cleared the same write succeeds, so the failures left nothing behind that
  // blocks a later one.
  inject_atomic_write_fault(AtomicWriteStep::none, 0);
  ASSERT_TRUE(write_file_atomically(target, "new bytes").has_value());
  EXPECT_EQ(read_file(target), "new bytes");
}

// Each step gets an error number of its own, so a text from the wrong step cannot match by chance.
INSTANTIATE_TEST_SUITE_P(Steps, AtomicWriteFault,
                         ::testing::Values(FaultCase{AtomicWriteStep::create_temp, EACCES},
                                           FaultCase{AtomicWriteStep::write, ENOSPC},
                                           FaultCase{AtomicWriteStep::flush, EIO},
                                           FaultCase{AtomicWriteStep::rename, EBUSY}));

TEST(WriteFileAtomically, ConcurrentWritersEachLeaveACompleteFile) {
  const fakes::TempDir scratch;
  const fs::path target = scratch.path() / "shared.json";
  // Each string is 65536 copies of one letter, so a mixed or shortened read equals neither.
  const std::string a(1 << 16, 'a'), b(1 << 16, 'b');
  auto writer = [&](const std::string& bytes) {
    // ASSERT_TRUE returns from the enclosing function, so the lambda must return void; a failure
    // ends only that writer.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_file_atomically(target, bytes).has_value());
  };
  // std::thread copies its arguments unless they are wrapped in a reference. Both strings outlive
  // the threads, which are joined below.
  std::thread first(writer, std::cref(a)), second(writer, std::cref(b));
  for (int i = 0; i < 200; ++i) {
    const std::string seen = read_file(target);
    // The first reads can come before either writer has put the file in place, so an empty result
    // is not judged.
    if (!seen.empty()) {
      EXPECT_TRUE(seen == a || seen == b) << "torn read of " << seen.size() << " bytes";
    }
  }
  // Both writers must be done before the listing, or it could catch a temporary file still in use.
  first.join();
  second.join();
  const std::string final_bytes = read_file(target);
  EXPECT_TRUE(final_bytes == a || final_bytes == b);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"shared.json"});
}

}  // namespace
}  // namespace quendari::state
