/*
 * Pins the written form of the state records down to the byte and checks that read_database
 * recovers what was written. The cases start from two fixtures, change the few fields under test
 * and compare either the whole text or a fragment that includes the neighbouring punctuation. Both
 * JSON routes for an instance are covered: the text writer and the nlohmann values.
 */
#include "state/record_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state/record_reader.hpp"

namespace quendari::state {
namespace {

// Several values differ from default_settings, such as 32 download threads against 16 and
// notifications off against on, so a field the reader skipped would show as a mismatch in the
// round trip.
Settings sample_settings() {
  Settings s;
  s.provider_url = "https://ai.example";
  s.model = "m";
  s.java_path = "/usr/lib/jvm/java-21/bin/java";
  s.memory_mb = 4096;
  s.player_name = "Steve";
  s.microsoft_client_id = "";
  s.minimize_on_launch = false;
  s.launcher_behavior = "unchanged";
  s.automation_dir = "";
  s.api_interface = "192.168.1.2";
  s.backup_url = "https://b.example/tolvaren/backup/backup.php";
  s.relay_url = "wss://r.example/realy";
  s.download_threads = 32;
  s.auto_language = true;
  s.notifications = false;
  s.auto_safe_ai = true;
  s.language = "zh-CN";
  return s;
}

Instance sample_instance() {
  Instance i;
  i.id = "0b7d2f4e-1c3a-4e5f-8a9b-0c1d2e3f4a5b";
  // Mixes non-ASCII characters with quotes: the expected texts keep the former as raw UTF-8 and
  // escape only the latter.
  i.name = "生存 \"1\"";
  i.version = "1.21.1";
  i.loader = "Fabric";
  i.game_dir = "/home/u/.local/share/app.tolvaren.launcher/instances/a";
  i.managed = true;
  i.memory_mb = 0;
  i.last_played = std::nullopt;
  i.created_at = 1700000000;
  i.auto_tolvaren_game = true;
  return i;
}

TEST(RecordWriter, StateFileLayoutIsExact) {
  Database db;
  db.settings = sample_settings();
  db.instances.push_back(sample_instance());
  db.account = Account{"Alex", "abc", 99};
  db.accounts.push_back(PlayerAccount{"legacy-microsoft", "microsoft", "Alex", "abc", "", "Microsoft", ""});
  db.active_account_id = "legacy-microsoft";
  db.format_version = 4;

  // The raw literal starts at the opening brace and ends at the closing one, so the comparison
  // also rules out a newline before or after the object.
  const std::string expected = R"({
  "settings": {
    "provider_url": "https://ai.example",
    "model": "m",
    "java_path": "/usr/lib/jvm/java-21/bin/java",
    "memory_mb": 4096,
    "player_name": "Steve",
    "microsoft_client_id": "",
    "minimize_on_launch": false,
    "launcher_behavior": "unchanged",
    "automation_dir": "",
    "api_interface": "192.168.1.2",
    "backup_url": "https://b.example/tolvaren/backup/backup.php",
    "relay_url": "wss://r.example/realy",
    "download_threads": 32,
    "auto_language": true,
    "notifications": false,
    "auto_safe_ai": true,
    "language": "zh-CN"
  },
  "instances": [
    {
      "id": "0b7d2f4e-1c3a-4e5f-8a9b-0c1d2e3f4a5b",
      "name": "生存 \"1\"",
      "version": "1.21.1",
      "loader": "Fabric",
      "game_dir": "/home/u/.local/share/app.tolvaren.launcher/instances/a",
      "managed": true,
      "memory_mb": 0,
      "last_played": null,
      "created_at": 1700000000,
      "auto_tolvaren_game": true
    }
  ],
  "account": {
    "name": "Alex",
    "uuid": "abc",
    "expires_at": 99
  },
  "accounts": [
    {
      "id": "legacy-microsoft",
      "kind": "microsoft",
      "name": "Alex",
      "uuid": "abc",
      "server_url": "",
      "server_name": "Microsoft",
      "login_name": ""
    }
  ],
  "active_account_id": "legacy-microsoft",
  "format_version": 4
})";
  EXPECT_EQ(state_file_text(db), expected);
}

TEST(RecordWriter, EmptyListsAndAbsentValues) {
  Database db;
  db.settings = sample_settings();
  std::string text = state_file_text(db);
  // The fragment pins an empty list as [] on the line of its key, and null for the absent account
  // and id. The 0 is the initial format_version of a Database, since this test never assigns it.
  EXPECT_NE(text.find("\n  \"instances\": [],\n  \"account\": null,\n  \"accounts\": [],\n"
                      "  \"active_account_id\": null,\n  \"format_version\": 0\n}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
}

TEST(RecordWriter, OnlyQuoteBackslashAndControlCharactersAreEscaped) {
  Database db;
  db.settings = sample_settings();
  // The NUL is appended as a char because inside the literal it would end the C string from which
  // std::string is built, dropping everything after it.
  db.settings.java_path = std::string("a\"b\\c/d\b\t\n\f\r") + '\0' + "\x01\x1f\x7f é玩";
  std::string text = state_file_text(db);
  // The first literal is raw, so its backslashes are the escapes expected in the text. The second
  // is an ordinary one, where \x7f is the single byte DEL, which must come through unescaped, as
  // must the slash and the non-ASCII characters.
  EXPECT_NE(text.find(R"("java_path": "a\"b\\c/d\b\t\n\f\r\u0000\u0001\u001f)" "\x7f é玩\","), std::string::npos) << text;
  auto back = read_database(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->settings.java_path, db.settings.java_path);
}

TEST(RecordWriter, GameDirIsWrittenWithoutVerbatimPrefix) {
  Instance drive = sample_instance();
  drive.game_dir = R"(\\?\C:\Games\mc)";
  Instance share = sample_instance();
  // The UNC form cannot just lose its prefix: \\?\UNC\server becomes \\server, so two leading
  // backslashes have to remain.
  share.game_dir = R"(\\?\UNC\server\share\mc)";
  Database db;
  db.settings = sample_settings();
  db.instances = {drive, share};
  std::string text = state_file_text(db);
  EXPECT_NE(text.find(R"("game_dir": "C:\\Games\\mc",)"), std::string::npos) << text;
  // Each backslash is doubled by JSON escaping, so the two that open the share path appear as four
  // in the file text. The value form compared below holds the path unescaped, with single
  // backslashes.
  EXPECT_NE(text.find(R"("game_dir": "\\\\server\\share\\mc",)"), std::string::npos) << text;
  EXPECT_EQ(instance_to_value(drive)["game_dir"], R"(C:\Games\mc)");
}

TEST(RecordWriter, ValueFormListsKeysInAscendingOrder) {
  Instance i = sample_instance();
  // auto_tolvaren_game leads here although it is assigned last, because the order comes from the
  // sorted map inside nlohmann::json.
  EXPECT_EQ(instance_to_value(i).dump(),
            R"({"auto_tolvaren_game":true,"created_at":1700000000,"game_dir":"/home/u/.local/share/app.tolvaren.launcher/instances/a",)"
            R"("id":"0b7d2f4e-1c3a-4e5f-8a9b-0c1d2e3f4a5b","last_played":null,"loader":"Fabric","managed":true,)"
            R"("memory_mb":0,"name":"生存 \"1\"","version":"1.21.1"})");
  i.last_played = 1700000500;
  EXPECT_EQ(instance_to_value(i)["last_played"], 1700000500u);
}

TEST(RecordWriter, ReplyFormIsCompactInDeclarationOrder) {
  Instance i = sample_instance();
  i.last_played = 5;
  const std::string expected =
      R"({"id":"0b7d2f4e-1c3a-4e5f-8a9b-0c1d2e3f4a5b","name":"生存 \"1\"","version":"1.21.1","loader":"Fabric",)"
      R"("game_dir":"/home/u/.local/share/app.tolvaren.launcher/instances/a","managed":true,"memory_mb":0,)"
      R"("last_played":5,"created_at":1700000000,"auto_tolvaren_game":true})";
  EXPECT_EQ(instance_reply_value(i).dump(), expected);
  // The same string must come out of the writer route, so a field added to only one of
  // serialize_instance and instance_members fails this test.
  JsonTextWriter compact(JsonLayout::compact);
  serialize_instance(i, compact);
  EXPECT_EQ(compact.text(), expected);
}

TEST(RecordWriter, WrittenDatabaseReadsBackUnchanged) {
  Database db;
  db.settings = sample_settings();
  Instance played = sample_instance();
  // The largest 64-bit unsigned value would not survive a detour through a double or a signed
  // integer. The other instance leaves last_played empty, so null and a number are both read back.
  played.last_played = 18446744073709551615ull;
  db.instances = {sample_instance(), played};
  db.accounts.push_back(PlayerAccount{"id1", "yggdrasil", "N", "u", "https://auth.example", "Auth", "me@example"});
  db.active_account_id = "id1";
  db.format_version = 9;
  auto back = read_database(state_file_text(db));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Compares through the defaulted operator==, which covers each member of Database, including the
  // absent account.
  EXPECT_EQ(*back, db);
}

}  // namespace
}  // namespace quendari::state
