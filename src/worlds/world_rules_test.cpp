/*
 * Runs the rule-saving command on a real level.dat in a temporary folder and reads the file back,
 * so parsing, changing and rewriting are checked together. The fixture lays down a save with
 * cheats on before each test, and tests that need another document overwrite that file first.
 * Accepted changes are checked by reading single rules again; most refusals go through one helper
 * that compares the exact message and the bytes of the file.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "formats/level_dat.hpp"
#include "formats/nbt_writer.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "worlds/level_test_support.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/management_test_support.hpp"

namespace quendari::worlds {
namespace {

using namespace testing;
using nlohmann::json;

// Holds rules of several kinds so that each way of treating a value can be reached. Text rules are
// told apart by their present value: "true" makes doFireTick a boolean and "3" makes
// randomTickSpeed a number. The short and the long are there because their kinds cannot be edited.
std::vector<NbtEntry> rules_save(bool cheats) {
  return {
      {"LevelName", text_value("World")},
      {"allowCommands", byte_value(cheats ? 1 : 0)},
      {"GameRules", NbtValue(NbtCompound{{
                        {"doFireTick", text_value("true")},
                        {"keepInventory", byte_value(0)},
                        {"maxEntityCramming", int_value(24)},
                        {"randomTickSpeed", text_value("3")},
                        {"shortRule", short_value(1)},
                        {"longRule", long_value(1)},
                    }})},
  };
}

class SaveWorldRules : public ::testing::Test {
 protected:
  void SetUp() override { write_level(level_path(), level_document(rules_save(true), "Root")); }
  fs::path level_path() const { return f.game_dir / "saves" / "World" / "level.dat"; }
  Result<nlohmann::ordered_json> save(const json& changes) {
    return f.call(save_world_rules_command, json{{"id", "inst"}, {"name", "World"}, {"changes", changes}});
  }
  // The rule's value as the file now holds it.
  NbtValue rule(const std::string& name) {
    auto level = formats::read_level_dat(level_path());
    EXPECT_TRUE(level.has_value());
    // Use this only on documents that have Data, GameRules and the named rule, as the fixture's
    // does; a lookup that finds nothing gives a null pointer.
    const NbtValue* rules = formats::nbt_get(*formats::nbt_get(level->value, "Data"), "GameRules");
    return *formats::nbt_get(*rules, name);
  }
  // The bytes are taken before the call, so a test may replace the file first and still use this
  // helper. A failed ASSERT here leaves only the helper, and the calling test goes on.
  void expect_refused(const json& changes, const std::string& expected) {
    SCOPED_TRACE(changes.dump());
    const std::string before = read_file(level_path());
    auto saved = save(changes);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), expected);
    EXPECT_EQ(read_file(level_path()), before);
  }

  WorldsFixture f;
};

TEST_F(SaveWorldRules, ValuesAreStoredByTheRulesKind) {
  auto saved = save({{"doFireTick", "false"},
                     {"keepInventory", "true"},
                     {"maxEntityCramming", "+5"},
                     {"randomTickSpeed", "+5"}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->dump(), "null");
  EXPECT_EQ(rule("doFireTick"), text_value("false"));
  EXPECT_EQ(rule("keepInventory"), byte_value(1));
  EXPECT_EQ(rule("maxEntityCramming"), int_value(5));
  EXPECT_EQ(rule("randomTickSpeed"), text_value("+5"));

  // The int takes the lowest 32-bit value, and the text rule keeps its leading zeros because the
  // text is checked as a number but stored as given.
  ASSERT_TRUE(save({{"maxEntityCramming", "-2147483648"}, {"randomTickSpeed", "007"}}).has_value());
  EXPECT_EQ(rule("maxEntityCramming"), int_value(-2147483648));
  EXPECT_EQ(rule("randomTickSpeed"), text_value("007"));
}

// No changes still means a full read and write, which makes this the check that a rewrite by
// itself alters nothing in the document.
TEST_F(SaveWorldRules, AnEmptyChangeRewritesTheSameDocument) {
  std::string document;
  ASSERT_TRUE(formats::write_nbt_document(document, "Root", level_document(rules_save(true), "Root").value));
  write_file(level_path(), fakes::gzip_bytes(document));
  struct stat before {}, after_stat {};
  ASSERT_EQ(::stat(level_path().c_str(), &before), 0);
  ASSERT_TRUE(save(json::object()).has_value());
  // A new file took the old one's place.
  ASSERT_EQ(::stat(level_path().c_str(), &after_stat), 0);
  // The inode differs because the document was written to another file that then replaced the old
  // one, not written over it in place.
  EXPECT_NE(before.st_ino, after_stat.st_ino);
  const std::string after = read_file(level_path());
  // The unpacked documents are compared, since the packed bytes may differ from one compressor to
  // another.
  EXPECT_EQ(gunzip(after), document);
  // These are gzip's two magic bytes and the number of the deflate method.
  EXPECT_EQ(after.substr(0, 3), std::string("\x1f\x8b\x08", 3));
}

TEST_F(SaveWorldRules, EveryInvalidChangeLeavesTheFileByteForByte) {
  // One past the highest 32-bit value, and on the next line one below the lowest; both must be
  // refused and not wrapped or clamped.
  expect_refused({{"maxEntityCramming", "2147483648"}}, "游戏规则数值应为整数");
  expect_refused({{"maxEntityCramming", "-2147483649"}}, "游戏规则数值应为整数");
  expect_refused({{"maxEntityCramming", " 5"}}, "游戏规则数值应为整数");
  expect_refused({{"maxEntityCramming", "5.0"}}, "游戏规则数值应为整数");
  expect_refused({{"maxEntityCramming", "+"}}, "游戏规则数值应为整数");
  expect_refused({{"maxEntityCramming", ""}}, "游戏规则数值应为整数");
  expect_refused({{"randomTickSpeed", "five"}}, "游戏规则数值应为整数");
  expect_refused({{"keepInventory", "1"}}, "布尔规则只能为 true 或 false");
  expect_refused({{"doFireTick", "TRUE"}}, "布尔规则只能为 true 或 false");
  expect_refused({{"shortRule", "5"}}, "此规则的类型不支持编辑");
  // The text is checked as a number before the kind is looked at, so "x" gets the number message
  // where "5" got the one about the kind.
  expect_refused({{"shortRule", "x"}}, "游戏规则数值应为整数");
  expect_refused({{"longRule", "5"}}, "此规则的类型不支持编辑");
  // This name is not among the game rules, yet it gets its own message because it is compared
  // before the rule is looked up.
  expect_refused({{"allowCommands", "true"}}, "禁止修改是否允许作弊");
  expect_refused({{"allow_commands", "false"}}, "禁止修改是否允许作弊");
  expect_refused({{"noSuchRule", "true"}}, "只能修改此存档已有的规则");
  // Applied in name order: the valid change comes first and still never lands.
  expect_refused({{"doFireTick", "false"}, {"maxEntityCramming", "x"}}, "游戏规则数值应为整数");
}

TEST_F(SaveWorldRules, TooManyChangesAndCheatsOffAreRefusedInThatOrder) {
  json changes = json::object();
  // One more than the limit of 256. None of these rules exist in the save, so the message also
  // shows that the count is checked before the lookups.
  for (int i = 0; i < 257; ++i) changes["rule" + std::to_string(i)] = "1";
  expect_refused(changes, "一次修改的规则过多");
  write_level(level_path(), level_document(rules_save(false)));
  expect_refused(changes, "此世界未开启允许作弊，禁止修改 level.dat。");
  // Even an empty change is refused with cheats off, so that check comes before everything that
  // depends on the changes.
  expect_refused(json::object(), "此世界未开启允许作弊，禁止修改 level.dat。");
}

TEST_F(SaveWorldRules, MissingOrMalformedRulesCompound) {
  write_level(level_path(), level_document({{"allowCommands", byte_value(1)}}));
  expect_refused({{"pvp", "true"}}, "存档没有可编辑的游戏规则");
  // A GameRules entry of the wrong kind is reported as malformed, not as missing.
  write_level(level_path(), level_document({{"allowCommands", byte_value(1)}, {"GameRules", int_value(1)}}));
  expect_refused({{"pvp", "true"}}, "游戏规则格式无效");
  // The spellings with underscores are accepted too, both for the cheats flag and for the
  // compound.
  write_level(level_path(), level_document({{"allow_commands", byte_value(1)},
                                            {"game_rules", NbtValue(NbtCompound{{{"pvp", byte_value(1)}}})}}));
  ASSERT_TRUE(save({{"pvp", "false"}}).has_value());
}

// The values are checked before the save is looked up or locked. The message names the JSON kind
// and, for a boolean or an integer, the value.
TEST_F(SaveWorldRules, ChangesThatAreNotTextsAreAnArgumentError) {
  for (const json& value : {json(true), json(5), json(nullptr)}) {
    expect_refused({{"maxEntityCramming", value}},
                   "invalid args `changes` for command `save_world_rules`: invalid type: " +
                       std::string(value.is_boolean() ? "boolean `true`" : value.is_null() ? "null" : "integer `5`") +
                       ", expected a string");
  }
}

TEST_F(SaveWorldRules, DamagedLevelDataAndUnknownSaves) {
  write_file(level_path(), "damaged");
  expect_refused({{"pvp", "true"}}, "level.dat 不是有效 GZIP NBT");
  // Called directly because the fixture's save() has the name "World" built in. The empty change
  // shows that the refusal comes from the unknown save.
  auto saved = f.call(save_world_rules_command,
                      json{{"id", "inst"}, {"name", "Other"}, {"changes", json::object()}});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "不是有效的 Java 版存档");
}

}  // namespace
}  // namespace quendari::worlds
