/*
 * Checks the key-value text helpers on literal strings, and the config reader and rewriter against
 * real files in a test instance. File cases write bytes, call the reader or the rewrite, then
 * compare the returned text or error and often the bytes left on disk. The properties cases need
 * no instance and run purely on strings.
 */
#include "content/option_files.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "content/content_test_support.hpp"
#include "content/properties_text.hpp"
#include "core/system_error.hpp"

namespace quendari::content {
namespace {

namespace fs = std::filesystem;

using testing::ContentInstance;
using testing::read_file;
using testing::write_file;

struct OptionFiles : ::testing::Test {
  ContentInstance inst;
  fs::path options() const { return inst.game_dir() / "options.txt"; }
  // The metadata test ends with ENOTDIR still injected, so without this reset to 0 later tests in
  // the same process could meet that fault.
  void TearDown() override { inject_config_metadata_fault(0); }
};

TEST_F(OptionFiles, RewriteMovesWrittenKeysToTheEndAndEndsWithOneLf) {
  write_file(options(), "version:3465\r\nfov:0.0\r\nlang:en_us\r\ngamma:0.5\r\n");
  // Kept lines lose their CR and stay in file order; the two written keys leave their old places
  // and are appended in the order of this list.
  ASSERT_TRUE(update_key_value_file(*inst.state, inst.instance, "options.txt", {{"fov", "0.5"}, {"gamma", "1"}}, ':'));
  EXPECT_EQ(read_file(options()), "version:3465\nlang:en_us\nfov:0.5\ngamma:1\n");
}

TEST_F(OptionFiles, LinesWithLeadingSpaceAreNeitherReadNorDropped) {
  const std::string text = " fov:0.5\nrenderDistance:\u3000 12 \t\n\n#comment\n";
  // The leading space stops the line from matching, so the rewrite below keeps it and appends a
  // second fov line.
  EXPECT_EQ(option_line_value(text, "fov"), std::nullopt);
  // U+3000 is whitespace outside ASCII, so trimming ASCII blanks alone would leave it in front of
  // the 12.
  EXPECT_EQ(option_line_value(text, "renderDistance"), "12");
  EXPECT_EQ(rewrite_key_value_text(text, {{"fov", "1"}}, ':'), " fov:0.5\nrenderDistance:\u3000 12 \t\n\n#comment\nfov:1\n");
  // A key that only starts another key's name is a different key.
  EXPECT_EQ(option_line_value("fovEffectScale:1\n", "fov"), std::nullopt);
}

TEST_F(OptionFiles, MissingFileReadsEmptyAndIsCreatedByTheRewrite) {
  EXPECT_EQ(read_config_text(inst.game_dir(), "options.txt"), "");
  EXPECT_EQ(read_config_text(inst.game_dir(), "config/iris.properties"), "");
  // With '=' the value is escaped, which turns the space into backslash and space; with ':' it
  // would be written as given.
  ASSERT_TRUE(update_key_value_file(*inst.state, inst.instance, "config/iris.properties", {{"shaderPack", "a b"}}, '='));
  EXPECT_EQ(read_file(inst.game_dir() / "config/iris.properties"), "shaderPack=a\\ b\n");
}

TEST_F(OptionFiles, SizeLimitHoldsForEveryReaderAndTheRewrite) {
  // "fov:1\n" takes 6 bytes, so the padding brings the file to exactly the limit, which is still
  // accepted.
  write_file(options(), "fov:1\n" + std::string(kConfigMaxBytes - 6, '#'));
  EXPECT_EQ(read_config_text(inst.game_dir(), "options.txt")->size(), kConfigMaxBytes);
  EXPECT_TRUE(update_key_value_file(*inst.state, inst.instance, "options.txt", {{"gamma", "1"}}, ':'));

  // One more padding byte makes the file limit + 1, the smallest size refused.
  const std::string big = "fov:1\n" + std::string(kConfigMaxBytes - 5, '#');
  write_file(options(), big);
  EXPECT_EQ(read_config_text(inst.game_dir(), "options.txt").error(), kConfigTooLarge);
  EXPECT_EQ(update_key_value_file(*inst.state, inst.instance, "options.txt", {{"gamma", "1"}}, ':').error(),
            kConfigTooLarge);
  EXPECT_EQ(read_file(options()), big);
}

TEST_F(OptionFiles, InvalidUtf8IsAnIllegalByteSequence) {
  // The byte 0xFF cannot occur anywhere in UTF-8, so the whole text is refused instead of being
  // read with a replacement character.
  write_file(options(), "lang:\xff\n");
  EXPECT_EQ(read_config_text(inst.game_dir(), "options.txt").error(),
            std::string(kConfigUnreadablePrefix) + system_error_text(EILSEQ));
}

TEST_F(OptionFiles, MetadataFailureOtherThanAbsenceIsAnErrorAndNothingIsWritten) {
  write_file(options(), "fov:1\n");
  inject_config_metadata_fault(EACCES);
  EXPECT_EQ(read_config_text(inst.game_dir(), "options.txt").error(), system_error_text(EACCES));
  EXPECT_EQ(update_key_value_file(*inst.state, inst.instance, "options.txt", {{"gamma", "1"}}, ':').error(),
            system_error_text(EACCES));
  EXPECT_EQ(read_file(options()), "fov:1\n");
  // ENOTDIR counts as absence, so the reader answers empty text even though options.txt exists.
  inject_config_metadata_fault(ENOTDIR);
  EXPECT_EQ(read_config_text(inst.game_dir(), "options.txt"), "");
}

TEST_F(OptionFiles, RewriteIsRefusedWhileTheGameRuns) {
  (*inst.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 42});
  EXPECT_EQ(update_key_value_file(*inst.state, inst.instance, "options.txt", {{"gamma", "1"}}, ':').error(),
            "请先在游戏中保存并退出，再修改实例文件。");
  // The file did not exist beforehand, so this shows that the refusal comes before anything is
  // created.
  EXPECT_FALSE(fs::exists(options()));
}

TEST_F(OptionFiles, PathsLeavingTheGameFolderAreRefused) {
  EXPECT_FALSE(read_config_text(inst.game_dir(), "../options.txt"));
  EXPECT_FALSE(update_key_value_file(*inst.state, inst.instance, "../x.txt", {{"a", "b"}}, ':'));
}

TEST(PropertiesText, EscapesPerUtf16UnitWithLowerCaseHex) {
  struct Case {
    std::string value, escaped;
  };
  // U+1F600 lies above U+FFFF, so it becomes two escapes: 0xF600 remains after subtracting
  // 0x10000, giving d83d from its upper ten bits and de00 from its lower ten.
  const Case cases[] = {
      {"C:\\Packs\\My Pack.zip", "C\\:\\\\Packs\\\\My\\ Pack.zip"},
      {"\u00e9", "\\u00e9"},
      {"\U0001F600", "\\ud83d\\ude00"},
      {"a!#=b\tc", "a\\!\\#\\=b\\u0009c"},
      {"", ""},
  };
  // Each pair is checked in both directions, so reading must undo exactly what escaping did.
  for (const auto& c : cases) {
    EXPECT_EQ(escape_properties_value(c.value), c.escaped) << c.value;
    EXPECT_EQ(properties_value("k=" + c.escaped + "\n", "k"), c.value) << c.escaped;
  }
}

TEST(PropertiesText, ReadsTheFirstExactKeyLineAndUnescapes) {
  // The first line starts with a space and the second has one before '=', so the third is the
  // first match. Its final backslash stays as text and does not join the next line.
  const std::string text = " shaderPack=no\r\nshaderPack =no\r\nshaderPack=Pack\\:1\\t\\x\\\r\nshaderPack=second\n";
  EXPECT_EQ(properties_value(text, "shaderPack"), "Pack:1\tx\\");
  // An absent key reads as empty text, the same answer as a key with an empty value.
  EXPECT_EQ(properties_value(text, "enableShaders"), "");
  // A lone surrogate escape is not text; a short escape is a plain "u".
  EXPECT_EQ(properties_value("k=\\ud83dx\\u12\n", "k"), "\uFFFDxu12");
}

}  // namespace
}  // namespace quendari::content
