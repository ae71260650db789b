/*
 * Sends Settings records through the file, value and argument forms and compares what comes out
 * with what went in, as records, as key lists and as bytes. A record with changed fields shows
 * what a form drops, and the defaults show what a form fills in for keys left out. The helpers
 * turn a record into file text and back, and the fixture pins USER, because default_settings looks
 * the player name up on each call and the comparisons need the same answer every time.
 */
#include "state/settings_record.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "state/json_text_writer.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::state {
namespace {

using nlohmann::json;

// Every field away from its default, so a field a form forgets shows.
Settings changed_settings() {
  Settings s;
  s.provider_url = "https://ai.example/v1";
  // Quotes and non-ASCII text make the round trip cover escaping and UTF-8.
  s.model = "模型 \"m\"";
  s.java_path = "/usr/lib/jvm/java-21/bin/java";
  // The largest unsigned 32-bit value; a form that went through a signed 32-bit integer would not
  // bring it back.
  s.memory_mb = 4294967295u;
  s.player_name = "Steve_01";
  s.microsoft_client_id = "client";
  // The switches start out true in the struct, so false is the changed value.
  s.minimize_on_launch = false;
  s.launcher_behavior = "unchanged";
  s.automation_dir = "/home/u/project";
  s.api_interface = "192.168.1.2";
  s.backup_url = "https://b.example/backup.php";
  s.relay_url = "wss://r.example/relay";
  s.download_threads = 255;
  s.auto_language = false;
  s.notifications = false;
  s.auto_safe_ai = false;
  s.language = "ru";
  return s;
}

std::string file_text(const Settings& s) {
  JsonTextWriter w(JsonLayout::pretty, "  ");
  serialize_settings(s, w);
  return w.take();
}

Settings read_file_text(const std::string& text) {
  StrictJsonReader r(text);
  Settings s = read_settings(r);
  r.finish();
  return s;
}

class SettingsRecord : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("USER", "default_user", 1); }
};

TEST_F(SettingsRecord, FileFormReadsBackAndKeepsDeclarationOrder) {
  const Settings s = changed_settings();
  // This proves that at least one field differs, not that all do; a new setting needs its own line
  // in changed_settings.
  ASSERT_NE(s, default_settings());
  const std::string text = file_text(s);
  EXPECT_EQ(read_file_text(text), s);

  // ordered_json keeps the keys as they stand in the text; plain json would sort them and hide the
  // written order.
  const auto ordered = nlohmann::ordered_json::parse(text);
  std::vector<std::string> written;
  for (const auto& [key, value] : ordered.items()) written.push_back(key);
  const std::vector<std::string> declared{"provider_url",   "model",          "java_path",        "memory_mb",
                                          "player_name",    "microsoft_client_id", "minimize_on_launch",
                                          "launcher_behavior", "automation_dir", "api_interface", "backup_url",
                                          "relay_url",      "download_threads", "auto_language", "notifications",
                                          "auto_safe_ai",   "language"};
  EXPECT_EQ(written, declared);
}

TEST_F(SettingsRecord, FileToValueToArgumentToFileKeepsEveryByte) {
  const Settings s = changed_settings();
  const std::string text = file_text(s);
  const json value = settings_to_value(s);
  // The value form says what the file says, field for field.
  EXPECT_EQ(value, json::parse(text));
  // Keys ascending in the value form.
  std::string previous;
  for (const auto& [key, member] : value.items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }
  // What the interface is answered comes back as the same record.
  auto argument = settings_from_value(value);
  ASSERT_TRUE(argument.has_value()) << argument.error();
  EXPECT_EQ(*argument, s);
  // Equal bytes also cover key order and layout, which comparing records does not.
  EXPECT_EQ(file_text(*argument), text);
}

TEST_F(SettingsRecord, LeftOutKeysTakeTheDefaultsInEveryForm) {
  EXPECT_EQ(read_file_text("{}"), default_settings());
  auto from_empty = settings_from_value(json::object());
  ASSERT_TRUE(from_empty.has_value());
  EXPECT_EQ(*from_empty, default_settings());

  // One key given: only that field differs from the defaults, in both forms.
  Settings expected = default_settings();
  expected.download_threads = 7;
  // Both forms also pass over an unknown key, here with an array as its value.
  EXPECT_EQ(read_file_text(R"({"download_threads": 7, "unknown": [1]})"), expected);
  auto one = settings_from_value(json{{"download_threads", 7}, {"unknown", json::array({1})}});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, expected);

  // The defaults themselves survive every form.
  const Settings defaults = default_settings();
  EXPECT_EQ(read_file_text(file_text(defaults)), defaults);
  EXPECT_EQ(settings_to_value(defaults).size(), 17u);
  EXPECT_EQ(settings_from_value(settings_to_value(defaults)).value(), defaults);
}

TEST_F(SettingsRecord, EachFormRefusesAWrongWidthOrType) {
  // 256 is one past what an unsigned 8-bit field holds; the limit 255 passes in the round trips
  // above.
  EXPECT_THROW(read_file_text(R"({"download_threads": 256})"), JsonReadError);
  EXPECT_THROW(read_file_text(R"({"notifications": 1})"), JsonReadError);
  // A repeated key is refused rather than letting the later value win.
  EXPECT_THROW(read_file_text(R"({"model": "a", "model": "b"})"), JsonReadError);
  EXPECT_EQ(settings_from_value(json{{"download_threads", 256}}).error(),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(settings_from_value(json{{"memory_mb", "1"}}).error(), "invalid type: string \"1\", expected u32");
  EXPECT_EQ(settings_from_value(json::array()).error(), "invalid type: sequence, expected struct Settings");
}

}  // namespace
}  // namespace quendari::state
