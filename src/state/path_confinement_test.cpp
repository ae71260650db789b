/*
 * Checks which relative paths are accepted below a base folder and with which exact text the
 * others are refused. A table covers refusals that depend on the text alone, and a fixture with
 * real folders and links covers those that depend on the disk. The same paths go through
 * confine_relative_path, guarded_path_check and a reused PathConfiner, so the tests also pin which
 * check answers first and that remembered folders do not change an answer.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"
#include "state/path_confiner.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {
namespace {

namespace fs = std::filesystem;
using fakes::write_file;

// These texts repeat the ones in the implementation on purpose: the tests compare whole messages,
// so a change of wording there has to be made here too.
constexpr const char* kNotRelative = "只允许工作目录内的相对路径。";
constexpr const char* kEscapes = "路径不能跳出工作目录。";
constexpr const char* kFollowsLink = "自动化不允许跟随符号链接。";
// Comes from refuse_reparse_point, while kFollowsLink comes from confining; the difference shows
// which of the two checks stopped a path.
constexpr const char* kSymlinkRefused = "目录包含符号链接，已停止删除，避免影响其他位置。";

struct TextCase {
  std::string rel;
  std::optional<std::string> resolved;  // below the canonical base, or nothing
  std::string error;
};

// GoogleTest finds this by its name and prints the path in a failing case instead of the raw bytes
// of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.rel << '"'; }

class ConfineText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConfineText, ResolvesOrRefuses) {
  const fakes::TempDir scratch;
  const auto& c = GetParam();
  const auto got = confine_relative_path(scratch.path(), c.rel);
  if (c.resolved) {
    ASSERT_TRUE(got.has_value()) << got.error();
    // The answer starts at the canonical base, so this comparison holds only while scratch.path()
    // is itself free of links.
    EXPECT_EQ(*got, scratch.path() / *c.resolved);
  } else {
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error(), c.error);
  }
}

// The order of the checks decides the text. "c:/x" fails on the colon before its components are
// looked at, and "//a" fails on its leading slash, although the doubled slash in "a//b" is simply
// dropped. "a/." gives "a" because "." is refused only as the first component, while ".." is
// refused in every position, even in "a/../b", which would stay inside. The text with a NUL is
// given its length 3, as a plain literal would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Table, ConfineText,
    ::testing::Values(TextCase{"mods/a.jar", "mods/a.jar", ""}, TextCase{"a", "a", ""},
                      TextCase{"a//b", "a/b", ""}, TextCase{"a/b/", "a/b", ""}, TextCase{"a/./b", "a/b", ""},
                      TextCase{"a/.", "a", ""}, TextCase{"", std::nullopt, kNotRelative},
                      TextCase{"a\\b", std::nullopt, kNotRelative}, TextCase{"c:/x", std::nullopt, kNotRelative},
                      TextCase{"a:b", std::nullopt, kNotRelative},
                      TextCase{std::string("a\0b", 3), std::nullopt, kNotRelative},
                      TextCase{"/etc/passwd", std::nullopt, kEscapes}, TextCase{"//a", std::nullopt, kEscapes},
                      TextCase{"./a", std::nullopt, kEscapes}, TextCase{".", std::nullopt, kEscapes},
                      TextCase{"..", std::nullopt, kEscapes}, TextCase{"../x", std::nullopt, kEscapes},
                      TextCase{"a/../b", std::nullopt, kEscapes}, TextCase{"a/b/..", std::nullopt, kEscapes}));

// A base with a file, a folder, links of every kind and a folder outside it.
class ConfineLinks : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so links that one test adds are not seen by the
  // next.
  void SetUp() override {
    base = scratch.path() / "base";
    outside = scratch.path() / "outside";
    fs::create_directories(base / "real" / "deep");
    fs::create_directories(base / "sub");
    fs::create_directories(outside);
    write_file(base / "real" / "file.txt", "x");
    write_file(outside / "secret.txt", "s");
    fs::create_directory_symlink(outside, base / "out");
    fs::create_directory_symlink(outside, base / "sub" / "out");
    // This link stays inside the base, which shows that being a link is reason enough for refusal,
    // wherever it leads.
    fs::create_directory_symlink(base / "real", base / "inner");
    fs::create_symlink(base / "missing", base / "dangling");
  }

  const fakes::TempDir scratch;
  fs::path base, outside;
};

// The walk stops at the first link, so "out/new.txt" is refused although its last name does not
// exist, and "dangling" is caught because lstat looks at the link itself. guarded_path_check gives
// the same text because it confines the path before it runs its own check on the components.
TEST_F(ConfineLinks, EveryLinkComponentIsRefused) {
  for (const char* rel : {"out", "out/secret.txt", "out/new.txt", "sub/out/secret.txt", "inner/file.txt",
                          "dangling", "dangling/x"}) {
    SCOPED_TRACE(rel);
    const auto confined = confine_relative_path(base, rel);
    ASSERT_FALSE(confined.has_value());
    EXPECT_EQ(confined.error(), kFollowsLink);
    const auto guarded = guarded_path_check(base, rel);
    ASSERT_FALSE(guarded.has_value());
    EXPECT_EQ(guarded.error(), kFollowsLink);
  }
}

// In "real/deep/new/names" the last two names fail lstat and are passed over, since a caller may
// be about to create them.
TEST_F(ConfineLinks, ExistingAndMissingPlainNamesResolve) {
  for (const char* rel : {"real/file.txt", "real/deep", "real/deep/new/names", "sub/new.txt"}) {
    SCOPED_TRACE(rel);
    const auto confined = confine_relative_path(base, rel);
    ASSERT_TRUE(confined.has_value()) << confined.error();
    EXPECT_EQ(*confined, base / rel);
    EXPECT_EQ(guarded_path_check(base, rel), confined);
  }
}

TEST_F(ConfineLinks, BaseThatIsALink) {
  const fs::path link_base = scratch.path() / "link-base";
  fs::create_directory_symlink(base, link_base);
  // Resolving takes the base as the caller named it...
  const auto confined = confine_relative_path(link_base, "real/file.txt");
  ASSERT_TRUE(confined.has_value()) << confined.error();
  EXPECT_EQ(*confined, base / "real/file.txt");
  // ...but nothing is deleted through a linked base, whatever the path.
  for (const char* rel : {"real/file.txt", "..", "a\\b"}) {
    // The base is checked before the path is read, so even ".." and "a\b" are answered with the
    // link text and not with their own refusals.
    const auto guarded = guarded_path_check(link_base, rel);
    ASSERT_FALSE(guarded.has_value());
    EXPECT_EQ(guarded.error(), kSymlinkRefused);
  }
}

// The two functions reach this error by different calls, canonical in the first and lstat in the
// second, but must report the same text.
TEST_F(ConfineLinks, MissingBaseGivesTheSystemErrorText) {
  EXPECT_EQ(confine_relative_path(scratch.path() / "nope", "a").error(), system_error_text(ENOENT));
  EXPECT_EQ(guarded_path_check(scratch.path() / "nope", "a").error(), system_error_text(ENOENT));
}

TEST_F(ConfineLinks, RefuseReparsePoint) {
  const auto folder = refuse_reparse_point(base / "real");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(folder->is_directory());
  const auto file = refuse_reparse_point(base / "real" / "file.txt");
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_TRUE(file->is_regular());
  // The fixture wrote the single byte "x" into this file.
  EXPECT_EQ(file->size, 1u);

  fs::create_symlink(base / "real" / "file.txt", base / "file-link");
  for (const char* link : {"out", "inner", "dangling", "file-link"}) {
    SCOPED_TRACE(link);
    // lstat describes the link and not its target, so links to a folder, to a file and to nothing
    // are refused alike.
    const auto meta = refuse_reparse_point(base / link);
    ASSERT_FALSE(meta.has_value());
    EXPECT_EQ(meta.error(), kSymlinkRefused);
  }
  EXPECT_EQ(refuse_reparse_point(base / "missing").error(), system_error_text(ENOENT));
}

// One confiner asked for many names answers each as confine_relative_path
// does, whatever it has already seen.
TEST_F(ConfineLinks, ConfinerAnswersLikeTheFunctionAcrossCalls) {
  PathConfiner confiner(base);
  // The second pass runs with the real folders already remembered. "out" and "sub/out" must still
  // be refused then, which holds because links are not put into that set.
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* rel : {"real/file.txt", "real/deep/new/names", "out/secret.txt", "sub/new.txt",
                            "sub/out/secret.txt", "inner/file.txt", "dangling/x", "real/../x", "a\\b"}) {
      SCOPED_TRACE(rel);
      EXPECT_EQ(confiner.confine(rel), confine_relative_path(base, rel));
    }
  }
  // The constructor keeps a failed base without reporting it, and confine hands it out later. The
  // text of the path is checked first, so ".." on the same missing base is answered as an escape.
  EXPECT_EQ(PathConfiner(scratch.path() / "nope").confine("a").error(), system_error_text(ENOENT));
  EXPECT_EQ(PathConfiner(scratch.path() / "nope").confine("..").error(), kEscapes);
}

// Only real folders are remembered: a name that was missing, or a file,
// is looked at again, so a link made there later is still refused.
TEST_F(ConfineLinks, ConfinerLooksAgainAtWhatWasNotAFolder) {
  PathConfiner confiner(base);
  ASSERT_TRUE(confiner.confine("later/a.txt").has_value());
  ASSERT_TRUE(confiner.confine("real/file.txt").has_value());
  // "later" did not exist in the first call, so it was not remembered and the new link is noticed.
  fs::create_directory_symlink(outside, base / "later");
  fs::remove(base / "real" / "file.txt");
  fs::create_symlink(outside / "secret.txt", base / "real" / "file.txt");
  EXPECT_EQ(confiner.confine("later/a.txt").error(), kFollowsLink);
  EXPECT_EQ(confiner.confine("real/file.txt").error(), kFollowsLink);
  // "real" and "real/deep" are still real folders, so the swapped file beside them does not affect
  // this path.
  EXPECT_EQ(confiner.confine("real/deep/x").value(), base / "real/deep/x");
}

}  // namespace
}  // namespace quendari::state
