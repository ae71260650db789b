/*
 * Feeds JSON texts to read_database and read_instance and checks either the full refusal message
 * or the resulting record. The refusals are compared with line and column, so they pin where the
 * reader stands when it gives up, not just that it does. The remaining tests cover defaults, the
 * limits of the number types, escapes and unknown keys, with one trip through the writer and back
 * to show that a record survives being stored.
 */
#include "state/record_reader.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/build_config.hpp"
#include "state/record_writer.hpp"
#include "state/settings_defaults.hpp"

namespace quendari::state {
namespace {

// One text that must be refused; `what` only labels the case in a failure.
struct Refusal {
  const char* what;
  std::string json;
  std::string message;
};

class RecordReaderTest : public ::testing::Test {
 protected:
  // Default settings take the player name from the environment, so it is fixed here; one test
  // expects "reader_user".
  void SetUp() override {
    ::setenv("USER", "reader_user", 1);
    ::unsetenv("USERNAME");
  }
};

TEST_F(RecordReaderTest, RefusalsNameTheFaultAndWhereItWasFound) {
  // The instance object is left open: a case either closes it at once, leaving out created_at, or
  // adds more keys first.
  const std::string inst_head =
      R"({"settings":{},"instances":[{"id":"a","name":"n","version":"1.21","loader":"原版","game_dir":"/g","managed":true,"memory_mb":0)";
  // The column shows when a fault is noticed. A missing key is known only at the closing brace, so
  // {"instances":[]} reports column 16, its last character. A repeated key is refused right after
  // its name, before the value: the second "settings" ends at column 40. A bad number is reported
  // at its last digit, and a wrong kind of value at the top level at column 0, before anything is
  // consumed. 4294967296 and 256 are each one more than their type holds.
  const std::vector<Refusal> cases = {
      {"missing settings", R"({"instances":[]})", "missing field `settings` at line 1 column 16"},
      {"missing instances", R"({"settings":{}})", "missing field `instances` at line 1 column 15"},
      {"repeated key", R"({"settings":{},"instances":[],"settings":{}})",
       "duplicate field `settings` at line 1 column 40"},
      {"repeated key on a later line", "{\n  \"settings\": {\"model\": \"a\",\n \"model\": \"b\"},\n  \"instances\": []\n}",
       "duplicate field `model` at line 3 column 8"},
      {"negative", R"({"settings":{"memory_mb":-1},"instances":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 27"},
      {"beyond 32 bits", R"({"settings":{"memory_mb":4294967296},"instances":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
      {"fraction", R"({"settings":{"memory_mb":1.5},"instances":[]})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 28"},
      {"exponent", R"({"settings":{"memory_mb":1e3},"instances":[]})",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 28"},
      {"number as text", R"({"settings":{"memory_mb":"12"},"instances":[]})",
       "invalid type: string \"12\", expected u32 at line 1 column 29"},
      {"boolean as number", R"({"settings":{"memory_mb":true},"instances":[]})",
       "invalid type: boolean `true`, expected u32 at line 1 column 29"},
      {"u8 of 256", R"({"settings":{"download_threads":256},"instances":[]})",
       "invalid value: integer `256`, expected u8 at line 1 column 35"},
      {"null text", R"({"settings":{"java_path":null},"instances":[]})",
       "invalid type: null, expected a string at line 1 column 29"},
      {"null list", R"({"settings":{},"instances":[],"accounts":null})",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {"null settings", R"({"settings":null,"instances":[]})",
       "invalid type: null, expected struct Settings at line 1 column 16"},
      {"number as account", R"({"settings":{},"instances":[],"account":5})",
       "invalid type: integer `5`, expected struct Account at line 1 column 41"},
      {"top level list", "[]", "invalid type: sequence, expected struct Database at line 1 column 0"},
      {"instance without created_at", inst_head + "}]}", "missing field `created_at` at line 1 column 129"},
      {"negative u64", inst_head + R"(,"created_at":1,"last_played":-5}]})",
       "invalid value: integer `-5`, expected u64 at line 1 column 160"},
      {"account without name", R"({"settings":{},"instances":[],"accounts":[{"id":"x","kind":"offline","uuid":"u"}]})",
       "missing field `name` at line 1 column 80"},
      {"text as player account", R"({"settings":{},"instances":[],"accounts":["x"]})",
       "invalid type: string \"x\", expected struct PlayerAccount at line 1 column 45"},
      {"comma before brace", R"({"settings":{},"instances":[],"format_version":4,})", "trailing comma at line 1 column 50"},
      {"missing colon", R"({"settings" {}})", "expected `:` at line 1 column 13"},
      {"text after the value", R"({"settings":{},"instances":[]} x)", "trailing characters at line 1 column 32"},
      {"text not UTF-8", "{\"settings\":{\"model\":\"\xff\"},\"instances\":[]}",
       "invalid unicode code point at line 1 column 24"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"cut short", "{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto db = read_database(c.json);
    // Stops at the first text that is wrongly accepted, since asking a successful result for its
    // error would not be valid.
    ASSERT_FALSE(db.has_value()) << c.what;
    EXPECT_EQ(db.error(), c.message) << c.what;
  }
}

TEST_F(RecordReaderTest, MalformedUnknownValuesAreRefusedToo) {
  // Skipping an unknown key still parses its value. The five values have a trailing comma, a
  // missing colon, a leading zero, an unknown escape and a cut-off literal, and none of them may
  // pass just because nobody stores them.
  for (const char* json : {R"({"settings":{},"instances":[],"x":[1,]})", R"({"settings":{},"instances":[],"x":{"a" 1}})",
                           R"({"settings":{},"instances":[],"x":01})", R"({"settings":{},"instances":[],"x":"\q"})",
                           R"({"settings":{},"instances":[],"x":tru})"}) {
    EXPECT_FALSE(read_database(json).has_value()) << json;
  }
}

TEST_F(RecordReaderTest, EmptySettingsAndInstancesAreACompleteDatabase) {
  auto db = read_database(R"({"settings":{},"instances":[]})");
  ASSERT_TRUE(db.has_value()) << db.error();
  // An empty settings object must be filled field by field with the same values that a fresh set
  // of defaults has.
  EXPECT_EQ(db->settings, default_settings());
  EXPECT_EQ(db->settings.player_name, "reader_user");
  EXPECT_TRUE(db->instances.empty());
  EXPECT_TRUE(db->accounts.empty());
  EXPECT_FALSE(db->account.has_value());
  EXPECT_FALSE(db->active_account_id.has_value());
  // A missing version reads as 0, so a caller can tell such a text from one that states its
  // version.
  EXPECT_EQ(db->format_version, 0u);
}

TEST_F(RecordReaderTest, NullAndAbsentOptionalValuesMeanNone) {
  // Null is accepted for these two keys only because their callbacks ask for it first; a null for
  // "accounts" is refused as a wrong type.
  auto with_null = read_database(R"({"settings":{},"instances":[],"account":null,"active_account_id":null})");
  ASSERT_TRUE(with_null.has_value()) << with_null.error();
  EXPECT_FALSE(with_null->account.has_value());
  EXPECT_FALSE(with_null->active_account_id.has_value());
}

TEST_F(RecordReaderTest, DefaultedKeysOfInstancesAndAccountsTakeTheirDefaults) {
  // The keys are in another order than in the reader's lists, and settings comes last, because
  // fields are found by name and not by position.
  auto db = read_database(R"({"accounts":[{"uuid":"u","name":"Alex","kind":"offline","id":"i"}],
    "instances":[{"created_at":7,"memory_mb":4096,"managed":false,"game_dir":"/x","loader":"Fabric",
                  "version":"1.20.1","name":"N","id":"a"}],
    "settings":{"language":"en"}, "format_version":4})");
  ASSERT_TRUE(db.has_value()) << db.error();
  ASSERT_EQ(db->instances.size(), 1u);
  // The keys left out here are the ones whose bits are zero in the readers, so their fields keep
  // the values of a newly made record.
  EXPECT_FALSE(db->instances[0].last_played.has_value());
  EXPECT_FALSE(db->instances[0].auto_tolvaren_game);
  EXPECT_EQ(db->instances[0].memory_mb, 4096u);
  ASSERT_EQ(db->accounts.size(), 1u);
  EXPECT_EQ(db->accounts[0].server_url, "");
  EXPECT_EQ(db->accounts[0].server_name, "");
  EXPECT_EQ(db->accounts[0].login_name, "");
  EXPECT_EQ(db->settings.language, "en");
  // Giving one setting must not disturb the defaults of the others.
  EXPECT_EQ(db->settings.model, "gpt-5.6-sol");
  EXPECT_EQ(db->format_version, 4u);
}

TEST_F(RecordReaderTest, WidestValuesOfEachWidthAreAccepted) {
  // These are the largest values of 32, 8 and 64 bits. The last one would lose digits if it passed
  // through a double on the way.
  auto db = read_database(R"({"settings":{"memory_mb":4294967295,"download_threads":255},"instances":[
    {"id":"a","name":"n","version":"v","loader":"l","game_dir":"g","managed":true,"memory_mb":0,
     "created_at":18446744073709551615,"last_played":0}]})");
  ASSERT_TRUE(db.has_value()) << db.error();
  EXPECT_EQ(db->settings.memory_mb, 4294967295u);
  EXPECT_EQ(db->settings.download_threads, 255u);
  EXPECT_EQ(db->instances[0].created_at, 18446744073709551615ull);
  // An optional compared with a number is unequal when empty, so this also proves that a stored 0
  // is not taken for "no value".
  EXPECT_EQ(db->instances[0].last_played, 0u);
}

TEST_F(RecordReaderTest, UnknownKeysAtAnyLevelAreDroppedAndNotWrittenAgain) {
  // Deep nesting in an unknown value must not exhaust the stack.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Unknown keys are placed at the top level, inside settings and inside an instance, because each
  // record skips them in its own loop.
  auto db = read_database(R"({"extra":{"a":[1,-2.5e-3,"\u00e9\ud83d\ude00",true,null,{}]},"settings":{"old":)" + deep +
                          R"(},"instances":[{"id":"a","name":"n","version":"v","loader":"l","game_dir":"g",
                          "managed":true,"memory_mb":0,"created_at":1,"color":"red"}],"format_version":4})");
  ASSERT_TRUE(db.has_value()) << db.error();
  std::string written = state_file_text(*db);
  // The search covers the whole written text, so a new key or value that merely contains one of
  // these words would fail here as well.
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("old"), std::string::npos);
  EXPECT_EQ(written.find("color"), std::string::npos);
  auto again = read_database(written);
  ASSERT_TRUE(again.has_value()) << again.error();
  // Reading back what was written must give an equal record, so the reader and the writer have to
  // agree on every field set here.
  EXPECT_EQ(*again, *db);
}

TEST_F(RecordReaderTest, EscapesInTextAreDecoded) {
  auto db = read_database(R"({"settings":{"java_path":"C:\\Java\/bin \"x\" \u00e9\ud83d\ude00\t"},"instances":[]})");
  ASSERT_TRUE(db.has_value()) << db.error();
  EXPECT_EQ(db->settings.java_path, "C:\\Java/bin \"x\" \xC3\xA9\xF0\x9F\x98\x80\t");
}

TEST_F(RecordReaderTest, ASingleInstanceIsReadByTheSameRules) {
  auto inst = read_instance(R"({"id":"a","name":"n","version":"v","loader":"Forge","game_dir":"/g","managed":false,
                                "memory_mb":0,"last_played":null,"created_at":5,"auto_tolvaren_game":true})");
  ASSERT_TRUE(inst.has_value()) << inst.error();
  EXPECT_EQ(inst->loader, "Forge");
  EXPECT_TRUE(inst->auto_tolvaren_game);
  EXPECT_FALSE(inst->last_played.has_value());
  // Most required keys are missing too, but the repeated key is met first: the check for missing
  // ones runs after the object has ended.
  auto dup = read_instance(R"({"id":"a","id":"b"})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "duplicate field `id` at line 1 column 14");
}

}  // namespace
}  // namespace quendari::state
