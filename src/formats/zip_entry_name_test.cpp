/*
 * Runs check_zip_entry_name over a table of names, then over encryption flags and Unix modes, and
 * calls zip_path_is_enclosed directly. The helper check builds an entry with just the three fields
 * the vetting reads, so a case can vary one of them and leave the rest at harmless defaults.
 */
#include "formats/zip_entry_name.hpp"

#include <gtest/gtest.h>

namespace quendari::formats {
namespace {

Result<std::string> check(std::string name, bool encrypted = false, std::optional<std::uint32_t> mode = std::nullopt) {
  ZipEntryInfo entry;
  entry.name = std::move(name);
  entry.encrypted = encrypted;
  entry.unix_mode = mode;
  return check_zip_entry_name(entry);
}

// slashes(47) is 95 bytes long, far below the byte limit, so the slash count alone decides the
// case.
std::string slashes(int n) {
  std::string name;
  for (int i = 0; i < n; ++i) name += "d/";
  return name + "f";
}

// Expected values are either the marker "<ok>" or the exact refusal text, which also pins which
// rule answers first. Names holding a NUL need the explicit length, or the literal would stop at
// "a".
TEST(ZipEntryName, Table) {
  const std::string ok = "<ok>";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"level.dat", ok},
      {"region/r.0.0.mca", ok},
      {"region/", ok},
      {"a/../b", kZipUnsafePath},
      {"..", kZipUnsafePath},
      {"a//b", kZipUnsafePath},
      {"/etc/passwd", kZipUnsafePath},
      {"a\\b", kZipUnsafePath},
      {"c:/x", kZipUnsafePath},
      {"a:b", kZipUnsafePath},
      {std::string("a\0b", 3), kZipUnsafePath},
      {"./a", kZipUnsafePath},
      {"", kZipUnsafePath},
      {"/", kZipUnsafePath},
      {"tab\there", kZipUnsafePath},
      {"del\x7f", kZipUnsafePath},
      {"next\xC2\x85line", kZipUnsafePath},  // U+0085
      {"nbsp\xC2\xA0ok", ok},                // U+00A0 is no control
      {std::string(4096, 'n'), ok},
      {std::string(4097, 'n'), kZipUnsafePath},
      {slashes(47), ok},
      {slashes(48), kZipUnsafePath},
      {"a.", kZipIncompatibleName},
      {"a ", kZipIncompatibleName},
      {"dir./f", kZipIncompatibleName},
      {"CON", kZipIncompatibleName},
      {"x/nul.txt", kZipIncompatibleName},
      {"Com7.dat", kZipIncompatibleName},
      {"LPT9", kZipIncompatibleName},
      {"what?", kZipIncompatibleName},
      {"a<b", kZipIncompatibleName},
      {"pipe|", kZipIncompatibleName},
      {"com0", ok},
      {"com10", ok},
      {"console.txt", ok},
      {"lpt", ok},
  };
  for (const auto& [name, expected] : cases) {
    auto result = check(name);
    // An accepted name is mapped to the marker so that one comparison serves both outcomes; the
    // name itself is compared below, since it must come back unchanged.
    EXPECT_EQ(result ? ok : result.error(), expected) << name;
    if (result) {
      EXPECT_EQ(*result, name);
    }
  }
}

// "../level.dat" is both encrypted and unsafe, and the path must win. The octal modes reduce to
// their type bits: 0120777 gives 0xA000, 010644 gives 0x1000 and 020644 gives 0x2000, all refused.
TEST(ZipEntryName, EncryptionAndTypesAfterTheName) {
  EXPECT_EQ(check("level.dat", true).error(), kZipEncrypted);
  EXPECT_EQ(check("../level.dat", true).error(), kZipUnsafePath);
  EXPECT_EQ(check("link", false, 0120777).error(), kZipSpecialEntry);
  EXPECT_EQ(check("fifo", false, 010644).error(), kZipSpecialEntry);
  EXPECT_EQ(check("dev", false, 020644).error(), kZipSpecialEntry);
  EXPECT_EQ(*check("zero", false, std::nullopt), "zero");
  EXPECT_EQ(*check("perm-only", false, 0644), "perm-only");
  EXPECT_EQ(*check("dir/", false, 040775), "dir/");
  EXPECT_EQ(*check("ro", false, 0100444), "ro");
}

// "a/../b" is enclosed, as its depth runs 1, 0, 1, yet the table above refuses it for the ".."
// piece: the full check is the stricter of the two.
TEST(ZipEntryName, EnclosedPathTestRefusesNothingTheEarlierRulesPass) {
  EXPECT_FALSE(zip_path_is_enclosed("../a"));
  EXPECT_FALSE(zip_path_is_enclosed("a/../../b"));
  EXPECT_FALSE(zip_path_is_enclosed("/a"));
  EXPECT_FALSE(zip_path_is_enclosed("C:/a"));
  EXPECT_TRUE(zip_path_is_enclosed("a/../b"));
  // Every name the earlier rules let through is enclosed.
  for (std::string name : {"a", "a/b/c", "dir/", "x.y/z", "中文/名字", "com0/a", "a.b.c"}) {
    EXPECT_TRUE(zip_path_is_enclosed(name)) << name;
    EXPECT_TRUE(check(name)) << name;
  }
}

}  // namespace
}  // namespace quendari::formats
