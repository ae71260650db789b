/*
 * Pins the text rules for paths and version names: which Windows prefixes are cut, how bad bytes
 * are shown, when two paths count as the same and which names are accepted as a version id. The
 * tests are mostly tables of input and expected answer. Only the comparison of existing paths
 * needs files on disk, because it goes through canonical forms.
 */
#include <gtest/gtest.h>

#include "state/file_safety.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {
namespace {

namespace fs = std::filesystem;
using fakes::write_file;

TEST(StripVerbatimPrefix, Table) {
  struct Case {
    std::string in, out;
  };
  // The longer UNC prefix is tried first and leaves two backslashes. It is matched exactly: with a
  // lower-case "unc", or with no backslash after "UNC", only the four characters of the short
  // prefix are cut.
  for (const auto& c : {Case{R"(\\?\UNC\server\share\dir)", R"(\\server\share\dir)"},
                        Case{R"(\\?\UNC\)", R"(\\)"}, Case{R"(\\?\C:\Games\mc)", R"(C:\Games\mc)"},
                        Case{R"(\\?\unc\server\share)", R"(unc\server\share)"},
                        Case{R"(\\?\UNCserver)", R"(UNCserver)"}, Case{R"(\\?\)", ""},
                        Case{R"(\\server\share)", R"(\\server\share)"}, Case{R"(C:\plain)", R"(C:\plain)"},
                        Case{"/home/player/.minecraft", "/home/player/.minecraft"}, Case{"", ""},
                        Case{R"(\\.\C:\x)", R"(\\.\C:\x)"}}) {
    EXPECT_EQ(strip_verbatim_prefix(c.in), c.out) << c.in;
  }
}

TEST(DisplayPath, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  // E4 B8 is a good start of a three-byte character, so the cut-off pair becomes one mark. F0 80
  // 80 and ED A0 80 go wrong at their second byte, so every byte gets its own mark. The literal
  // with \xFF is split because the "b" after it would be read as a hex digit.
  for (const auto& c : {Case{"/home/玩家/世界", "/home/玩家/世界"}, Case{"/tmp/a\xFF" "b", "/tmp/a\uFFFDb"},
                        Case{"/tmp/\xE4\xB8x", "/tmp/\uFFFDx"}, Case{"/tmp/\xF0\x80\x80", "/tmp/\uFFFD\uFFFD\uFFFD"},
                        Case{"/tmp/\xED\xA0\x80", "/tmp/\uFFFD\uFFFD\uFFFD"},
                        Case{R"(\\?\C:\x)", R"(C:\x)"}}) {
    EXPECT_EQ(display_path(fs::path(c.in)), c.out) << c.in;
  }
}

TEST(SamePath, MissingPathsCompareTheirTextsExactly) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // None of these exist, so canonical fails and the texts decide; even a trailing slash makes a
  // difference.
  for (const auto& c : {Case{"/no/such/dir/a", "/no/such/dir/a", true}, Case{"/no/such/dir/a", "/no/such/dir/A", false},
                        Case{R"(/no/such\dir\a)", "/no/such/dir/a", false},
                        Case{R"(\\?\C:\no\such)", "C:/no/such", false}, Case{"/no/such/a/", "/no/such/a", false},
                        Case{"/no/such/a", "/no/such/b", false}}) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(SamePath, ExistingPathsCompareCanonicalForms) {
  const fakes::TempDir scratch;
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "sub");
  write_file(dir / "sub" / "File", "x");
  // Needs a file system that tells case apart, or this would overwrite "File" and the two names
  // would be one file.
  write_file(dir / "sub" / "file", "y");
  fs::create_symlink(dir / "sub" / "File", dir / "link");
  EXPECT_TRUE(same_path(dir / "sub" / "File", dir / "sub" / "." / "File"));
  EXPECT_TRUE(same_path(dir / "sub" / ".." / "sub" / "File", dir / "link"));
  EXPECT_TRUE(same_path(dir / "sub", dir / "sub/"));
  EXPECT_FALSE(same_path(dir / "sub" / "File", dir / "sub" / "file"));
  // One failed canonical call is enough to fall back to comparing the texts.
  EXPECT_FALSE(same_path(dir / "sub" / "File", dir / "sub" / "missing"));
}

TEST(IsValidVersionId, Table) {
  struct Case {
    std::string id;
    bool valid;
  };
  const std::string forbidden = "/\\:<>\"|?*";
  // The limit is 180 bytes, not characters: beside 60 letters there is room for 40 characters of
  // three bytes. White space may surround or divide a name but not be all of it, and U+3000,
  // U+00A0 and U+2003 count as white space too. U+0085 and U+009F are control characters and
  // refused anywhere.
  std::vector<Case> cases{
      {"1.21.1", true},
      {"1.20.1-forge-47.2.0", true},
      {"我的 世界", true},
      {" a ", true},
      {std::string(180, 'x'), true},
      {std::string(60, 'x') + std::string("世界世界世界世界世界世界世界世界世界世界世界世界世界世界世界世界世界世界世界世界"), true},
      {std::string(181, 'x'), false},
      {"", false},
      {"   ", false},
      {"\t\n", false},
      {"\u3000\u00A0\u2003", false},
      {".", false},
      {"..", false},
      {"...", true},
      {"a\x1F" "b", false},
      {"a\x7F", false},
      {"a\u0085b", false},
      {"a\u009Fb", false},
      {"a\u00A0b", true},
      {"\xFF", false},
      {"a\xE4\xB8", false},
  };
  // The letters around the character are allowed, so it alone can be the reason for the refusal.
  for (char c : forbidden) cases.push_back({std::string("a") + c + "b", false});
  for (const auto& c : cases) EXPECT_EQ(is_valid_version_id(c.id), c.valid) << c.id;
}

}  // namespace
}  // namespace quendari::state
