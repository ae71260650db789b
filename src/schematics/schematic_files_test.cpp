/*
 * Checks the name rules on plain strings, and the folder and path rules on real temporary folders.
 * The disk tests cover links, a FIFO, a directory and missing entries, and compare messages where
 * the kind of refusal matters.
 */
#include "schematics/schematic_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::schematics {
namespace {

namespace fs = std::filesystem;

TEST(SchematicFiles, KindIsTheExtensionInAnyAsciiCase) {
  EXPECT_EQ(schematic_kind("a.schem"), "schem");
  EXPECT_EQ(schematic_kind("a.b.SCHEMATIC"), "schematic");
  EXPECT_EQ(schematic_kind("x.Litematic"), "litematic");
  EXPECT_FALSE(schematic_kind("a.schem.txt"));
  EXPECT_FALSE(schematic_kind("schem"));
  // The bytes C3 89 are an upper-case letter outside ASCII. The extension is valid UTF-8, but the
  // letter is not folded and no kind matches.
  EXPECT_FALSE(schematic_kind("a.sch\xC3\x89m"));
}

TEST(SchematicFiles, ImportNamesAreSingleSafeComponents) {
  // Both messages are spelled out instead of taken from the header, so a change to either constant
  // fails here.
  const std::string bad = "请选择 .schem、.schematic 或 .litematic 文件，文件名不能包含路径或特殊字符。";
  const std::string reserved = "这个文件名是系统保留名称，请重命名后导入。";
  struct Case {
    std::string name;
    std::string expected;  // empty: accepted
  };
  // With the six characters of ".schem", 234 letters reach the 240-byte ceiling exactly and 235 go
  // one over. The reserved rows differ in case and in the number of dots, while COM10 and CONSOLE
  // only begin like reserved names.
  const Case cases[] = {
      {"城堡.schem", ""},
      {"a b.litematic", ""},
      {std::string(234, 'a').append(".schem"), ""},
      {std::string(235, 'a').append(".schem"), bad},
      {"", bad},
      {" a.schem", bad},
      {"a.schem\xE3\x80\x80", bad},  // ideographic space
      {"a\x01.schem", bad},
      {"a\xC2\x85.schem", bad},  // U+0085
      {"a\x7F.schem", bad},
      {"a/b.schem", bad},
      {"..\\a.schem", bad},
      {"a:b.schem", bad},
      {"a.txt", bad},
      {"CON.schem", reserved},
      {"nul.tar.schem", reserved},
      {"com0.schem", reserved},
      {"LPT9.litematic", reserved},
      {"COM10.schem", ""},
      {"CONSOLE.schem", ""},
  };
  for (const auto& c : cases) {
    auto checked = check_import_file_name(c.name);
    // Success is mapped to an empty string so that one comparison serves accepted and refused
    // names.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.expected) << c.name;
  }
}

TEST(SchematicFiles, FolderIsCreatedOnlyWhenAskedAndMustBeAFolder) {
  fakes::TempDir game;
  auto missing = ensure_schematics_folder(game.path(), false);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, game / "schematics");
  EXPECT_FALSE(fs::exists(game / "schematics"));
  ASSERT_TRUE(ensure_schematics_folder(game.path(), true));
  EXPECT_TRUE(fs::is_directory(game / "schematics"));

  fakes::TempDir other;
  fakes::write_file(other / "schematics", "not a folder");
  // With create set, making the directory fails on the plain file before the folder test is
  // reached, so the same obstacle gives two messages. Only the prefix is compared because the
  // system's own text follows it.
  auto file = ensure_schematics_folder(other.path(), true);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().rfind("无法创建原理图文件夹：", 0), 0u) << file.error();
  auto plain = ensure_schematics_folder(other.path(), false);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "schematics 不是文件夹，请先检查实例目录。");

  // A game folder reached through a link is refused.
  fakes::TempDir links;
  fs::create_symlink(game.path(), links / "game");
  EXPECT_FALSE(ensure_schematics_folder(links / "game", false));
  // Here the link is a parent and not the last component, which exercises the walk towards the
  // root.
  EXPECT_FALSE(ensure_schematics_folder(links / "game" / "sub", false));
  // A missing game folder is refused, unlike a missing schematics folder inside an existing one.
  EXPECT_FALSE(ensure_schematics_folder(game / "nowhere", false));
}

TEST(SchematicFiles, PathMustBeAPlainFileInTheFolder) {
  fakes::TempDir game;
  fakes::write_file(game / "schematics" / "a.schem", "x");
  fs::create_directories(game / "schematics" / "d.schem");
  // The link stays inside the folder and leads to an accepted file, yet it is still refused.
  fs::create_symlink(game / "schematics" / "a.schem", game / "schematics" / "l.schem");
  ASSERT_EQ(::mkfifo((game / "schematics" / "f.schem").c_str(), 0600), 0);
  EXPECT_EQ(check_schematic_path(game.path(), "a.schem").value(), game / "schematics" / "a.schem");
  EXPECT_EQ(check_schematic_path(game.path(), "d.schem").error(), kSchematicNotFile);
  // The FIFO is judged by its file type, with no attempt to read it.
  EXPECT_EQ(check_schematic_path(game.path(), "f.schem").error(), kSchematicNotFile);
  EXPECT_EQ(check_schematic_path(game.path(), "l.schem").error(), kSchematicMissing);
  EXPECT_EQ(check_schematic_path(game.path(), "m.schem").error(), kSchematicMissing);
  // No such file exists either, but the name rule answers first.
  EXPECT_EQ(check_schematic_path(game.path(), "a.txt").error(), kBadFileName);
}

}  // namespace
}  // namespace quendari::schematics
