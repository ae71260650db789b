/*
 * Exercises the two halves of deleting a folder tree on real scratch folders: the check that walks
 * a tree and refuses it, and the removal that empties it without following links. The check is
 * expected to change nothing and to tell its refusals apart by exact text, so the tests compare
 * messages and not just failure. The removal is judged by what remains, both inside the tree and
 * at the targets of links leading out of it. The guard test covers who removes a folder once
 * ownership has moved.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {
namespace {

namespace fs = std::filesystem;
using fakes::read_file;
using fakes::write_file;

// This text and the next repeat literals in check_tree_deletable, so a change of wording there
// must be made here too. The third comes from refuse_reparse_point, whose error the check passes
// on unchanged.
constexpr const char* kTooBig = "目录过深或文件过多，已停止删除。请手动检查此目录。";
constexpr const char* kSpecial = "目录包含特殊文件，已停止删除。";
constexpr const char* kDeletionLinkRefused = "目录包含符号链接，已停止删除，避免影响其他位置。";

// A chain of `levels` folders below root; answers the deepest.
fs::path make_chain(const fs::path& root, std::size_t levels) {
  fs::path p = root;
  // With levels 0 the path stays root, which already exists, so create_directories has nothing to
  // make.
  for (std::size_t i = 0; i < levels; ++i) p /= "d";
  fs::create_directories(p);
  return p;
}

TEST(CheckTreeDeletable, DepthLimitCountsFromTheRoot) {
  struct Case {
    std::size_t levels, max_depth;
    bool accepted;
  };
  // The root has depth 0 and an entry is refused once its depth exceeds the limit. With limit 3, a
  // chain of 3 ends at depth 3 and passes, while a fourth folder has depth 4 and is refused. The
  // last two cases hold only while kDeletableMaxDepth is 128.
  for (const auto& c : {Case{3, 3, true}, Case{4, 3, false}, Case{0, 0, true}, Case{1, 0, false},
                        Case{128, kDeletableMaxDepth, true}, Case{129, kDeletableMaxDepth, false}}) {
    SCOPED_TRACE(::testing::Message() << c.levels << " levels, limit " << c.max_depth);
    const fakes::TempDir scratch;
    make_chain(scratch.path(), c.levels);
    const auto checked = check_tree_deletable(scratch.path(), c.max_depth);
    if (c.accepted) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), kTooBig);
    }
  }
}

TEST(CheckTreeDeletable, EntryLimitCountsTheRoot) {
  struct Case {
    int files;
    std::uint64_t max_entries;
    bool accepted;
  };
  // Each entry counts, the root included. For 4 files the tree is the root, "sub" and 3 files,
  // which makes 5 and just fits a limit of 5; for 5 files it is 6, and the sixth entry finds 5
  // already examined and is refused.
  for (const auto& c : {Case{4, 5, true}, Case{5, 5, false}, Case{0, 1, true}, Case{1, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.files << " files, limit " << c.max_entries);
    const fakes::TempDir scratch;
    // Half the entries sit one level down so folders count like files.
    fs::create_directory(scratch.path() / "sub");
    // Starts at 1 because "sub" itself stands for the first entry.
    for (int i = 1; i < c.files; ++i) write_file(scratch.path() / "sub" / std::to_string(i), "x");
    if (c.files == 0) fs::remove(scratch.path() / "sub");
    const auto checked = check_tree_deletable(scratch.path(), kDeletableMaxDepth, c.max_entries);
    if (c.accepted) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), kTooBig);
    }
  }
}

TEST(CheckTreeDeletable, SpecialFilesAndLinksAreRefused) {
  const fakes::TempDir scratch;
  const fs::path fifo_tree = scratch.path() / "fifo";
  fs::create_directories(fifo_tree / "deep");
  ASSERT_EQ(::mkfifo((fifo_tree / "deep" / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(check_tree_deletable(fifo_tree).error(), kSpecial);
  // The root gets the same test as its descendants, so a pipe passed directly is refused too.
  EXPECT_EQ(check_tree_deletable(fifo_tree / "deep" / "pipe").error(), kSpecial);

  const fs::path socket_tree = scratch.path() / "socket";
  fs::create_directories(socket_tree);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (socket_tree / "s").string();
  // Strictly less, so that the terminating null copied below still fits in sun_path.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // Binding creates the socket's entry in the folder. Closing the descriptor does not remove that
  // entry, so the check still finds it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  EXPECT_EQ(check_tree_deletable(socket_tree).error(), kSpecial);

  const fs::path link_tree = scratch.path() / "link";
  fs::create_directories(link_tree / "a");
  // The link points at the tree holding the pipe. Had the walk followed it, the refusal would be
  // the one for special files, so the expected text also shows that the link itself was judged.
  fs::create_directory_symlink(scratch.path() / "fifo", link_tree / "a" / "elsewhere");
  EXPECT_EQ(check_tree_deletable(link_tree).error(), kDeletionLinkRefused);

  // A missing root is an error for the check, whereas remove_tree_no_follow counts it as success.
  EXPECT_EQ(check_tree_deletable(scratch.path() / "missing").error(), system_error_text(ENOENT));
}

TEST(CheckTreeDeletable, DeletesNothing) {
  const fakes::TempDir scratch;
  make_chain(scratch.path(), 3);
  write_file(scratch.path() / "d" / "f", "x");
  ASSERT_TRUE(check_tree_deletable(scratch.path()).has_value());
  EXPECT_TRUE(fs::exists(scratch.path() / "d/d/d"));
  EXPECT_EQ(read_file(scratch.path() / "d" / "f"), "x");
}

TEST(RemoveTreeNoFollow, RemovesLinksButNotWhatTheyPointAt) {
  const fakes::TempDir scratch;
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside / "keep");
  write_file(outside / "keep" / "precious.txt", "p");
  write_file(outside / "alone.txt", "a");

  const fs::path tree = scratch.path() / "tree";
  // The tree mixes what the removal must tell apart: nested folders, a file, links to a folder and
  // to a file, a link to nothing, and a pipe. Everything but a real folder is unlinked by name, so
  // the pipe is never opened, which could block.
  fs::create_directories(make_chain(tree, 5) / "more");
  write_file(tree / "d" / "d" / "file", "x");
  fs::create_directory_symlink(outside, tree / "d" / "to-outside");
  fs::create_symlink(outside / "alone.txt", tree / "d" / "d" / "to-file");
  fs::create_symlink(scratch.path() / "nowhere", tree / "dangling");
  ASSERT_EQ(::mkfifo((tree / "d" / "pipe").c_str(), 0600), 0);

  ASSERT_TRUE(remove_tree_no_follow(tree).has_value());
  // symlink_status looks at the entry itself; plain exists would follow a link and report a
  // dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_file(outside / "keep" / "precious.txt"), "p");
  EXPECT_EQ(read_file(outside / "alone.txt"), "a");
}

// lstat sees a link rather than a folder here, so the removal unlinks it and returns before
// opening any directory.
TEST(RemoveTreeNoFollow, RootThatIsALinkLosesOnlyTheLink) {
  const fakes::TempDir scratch;
  fs::create_directories(scratch.path() / "target");
  write_file(scratch.path() / "target" / "f", "x");
  fs::create_directory_symlink(scratch.path() / "target", scratch.path() / "link");
  ASSERT_TRUE(remove_tree_no_follow(scratch.path() / "link").has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / "link")));
  EXPECT_EQ(read_file(scratch.path() / "target" / "f"), "x");
}

TEST(RemoveTreeNoFollow, MissingPathAndPlainFile) {
  const fakes::TempDir scratch;
  EXPECT_TRUE(remove_tree_no_follow(scratch.path() / "missing").has_value());
  write_file(scratch.path() / "f", "x");
  EXPECT_TRUE(remove_tree_no_follow(scratch.path() / "f").has_value());
  EXPECT_FALSE(fs::exists(scratch.path() / "f"));
}

TEST(TempDirGuard, RemovesItsFolderAndOnlyItsOwner) {
  const fakes::TempDir scratch;
  const fs::path folder = scratch.path() / "work";
  fs::create_directories(folder / "nested");
  write_file(folder / "nested" / "f", "x");
  {
    // Declared outside the inner block so that it outlives the guard it is moved from.
    std::optional<TempDirGuard> second;
    {
      TempDirGuard first(folder);
      second.emplace(std::move(first));
    }
    // The first guard has been destroyed by now. The folder survives only if the move left that
    // guard's path empty, since its destructor removes any path it still holds.
    EXPECT_EQ(read_file(folder / "nested" / "f"), "x");
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace quendari::state
