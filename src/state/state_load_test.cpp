/*
 * Runs load_state on a scratch data folder and compares three things afterwards: the database in
 * memory, the bytes of state.json and the names left in the folder. The tests start from a first
 * start, from formats 0 to 4 and from a newer one, then turn to files that must be refused:
 * damaged text, links that lead nowhere, pipes, devices, folders and oversized files. A refused
 * load has to leave the file as it was, so many tests compare it with the text they stored.
 * Several tests start from format 4 with one account, because no migration step writes then and a
 * changed file can be traced to the rule under test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string_view>

#include "core/offline_uuid.hpp"
#include "core/build_config.hpp"
#include "core/system_error.hpp"
#include "state/record_reader.hpp"
#include "state/state_file.hpp"
#include "state/state_file_access.hpp"
#include "state/state_file_test_support.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::state {
namespace {

using fakes::write_file;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Lower-case hyphenated version-4 UUID text. (std::regex trips a false
// "maybe uninitialized" of GCC 12 in the sanitizer build.)
bool is_uuid_v4_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The groups before it put the version digit at index 14 (8 + 1 + 4 + 1) and the variant digit
  // at 19 (14 + 4 + 1). Version 4 needs "4" in the first place and 8, 9, a or b in the second.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// Returns a copy taken under the config lock. The lock is given up on return, so a test can call
// save_state or persist_state next without holding it.
Database config_of(AppState& state) {
  auto config = state.config.lock();
  EXPECT_TRUE(config.has_value());
  return **config;
}

Database read_stored_database(const std::filesystem::path& path) {
  auto db = read_database(fakes::read_file(path));
  // The ASSERT macros need a function returning void, so a failed read is recorded here and the
  // test goes on with an empty Database.
  EXPECT_TRUE(db.has_value()) << path << ": " << (db ? "" : db.error());
  return db.value_or(Database{});
}

// The two instances differ in memory on purpose: 2048 is the value the step from format 1 turns
// into 0, while 4096 has to survive it.
const char* kInstances = R"([
    {"id":"a","name":"A","version":"1.20.1","loader":"原版","game_dir":"/g/a","managed":true,"memory_mb":2048,"created_at":1},
    {"id":"b","name":"B","version":"1.20.1","loader":"Fabric","game_dir":"/g/b","managed":false,"memory_mb":4096,"created_at":2}
  ])";

class StateLoadTest : public StateFileTest {};

TEST_F(StateLoadTest, FirstStartWritesTheCurrentFormatWithOneOfflineAccount) {
  // Two levels that do not exist yet, so load_state has to create the whole path.
  const auto data_dir = dir_ / "not" / "yet";
  auto state = load_state(data_dir);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ((*state)->data_dir, data_dir);

  Database db = config_of(**state);
  EXPECT_EQ(db.format_version, 4u);
  ASSERT_EQ(db.accounts.size(), 1u);
  const PlayerAccount& account = db.accounts[0];
  EXPECT_EQ(account.kind, "offline");
  EXPECT_EQ(account.name, "golden_user");
  EXPECT_EQ(account.uuid, offline_uuid("golden_user"));
  EXPECT_TRUE(is_uuid_v4_text(account.id)) << account.id;
  EXPECT_EQ(db.active_account_id, account.id);
  EXPECT_EQ(read_stored_database(data_dir / "state.json"), db);

  // The copy before format 3 holds the format-2 file of this same start.
  EXPECT_FALSE(std::filesystem::exists(data_dir / "state-before-0.2.json"));
  // A first start runs through the same steps as an old file. Before format 2 there is no file to
  // copy, so state-before-0.2.json is not made; the format-2 file is then written, and the next
  // step finds it and copies it.
  Database before_3 = read_stored_database(data_dir / "state-before-0.3.json");
  EXPECT_EQ(before_3.format_version, 2u);
  EXPECT_TRUE(before_3.accounts.empty());

  std::string golden = fakes::read_file(fakes::source_dir() / "src/state/testdata/first_start_state.json");
  ASSERT_FALSE(golden.empty());
  // The account id is new on every run and the addresses come from the build configuration, so the
  // golden file holds placeholders for them. Everything else has to match byte for byte.
  golden = replace_all(golden, "@ACCOUNT_ID@", account.id);
  golden = replace_all(golden, "@BUILTIN_AI_BASE_URL@", build::builtin_ai_base_url);
  golden = replace_all(golden, "@BACKUP_URL@", build::backup_url);
  golden = replace_all(golden, "@RELAY_URL@", build::relay_url);
  EXPECT_EQ(fakes::read_file(data_dir / "state.json"), golden);
}

TEST_F(StateLoadTest, SharedClientSettings) {
  // These values are set in load_state and not read from state.json, so an empty data folder is
  // enough.
  auto state = load_state(dir_);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ((*state)->http.user_agent, "Tolvaren/0.6.22");
  EXPECT_EQ((*state)->http.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ((*state)->http.request_timeout, std::chrono::seconds(120));
  EXPECT_EQ((*state)->http.max_redirects, 4);
}

TEST_F(StateLoadTest, FormatOneMovesTheOldMemoryDefaultToAutomatic) {
  const std::string original = std::string(R"({"settings":{"memory_mb":2048,"player_name":"Notch"},"instances":)") +
                               kInstances + R"(,"format_version":1})";
  write_file(state_path(), original);
  auto state = load_state(dir_);
  ASSERT_TRUE(state.has_value()) << state.error();

  Database db = config_of(**state);
  // The settings and instance "a" go from 2048 to 0, and instance "b" keeps its 4096.
  EXPECT_EQ(db.settings.memory_mb, 0u);
  EXPECT_EQ(db.instances[0].memory_mb, 0u);
  EXPECT_EQ(db.instances[1].memory_mb, 4096u);
  EXPECT_EQ(db.format_version, 4u);
  ASSERT_EQ(db.accounts.size(), 1u);
  EXPECT_EQ(db.accounts[0].name, "Notch");

  // The first copy holds the file's own bytes and not the database written out again, so it can be
  // compared with the stored text.
  EXPECT_EQ(fakes::read_file(dir_ / "state-before-0.2.json"), original);
  // The second copy is taken after the first step has been written, so it already shows format 2
  // and memory 0.
  Database before_3 = read_stored_database(dir_ / "state-before-0.3.json");
  EXPECT_EQ(before_3.format_version, 2u);
  EXPECT_EQ(before_3.settings.memory_mb, 0u);
  EXPECT_EQ(read_stored_database(state_path()), db);
}

TEST_F(StateLoadTest, FormatTwoTakesTheWindowBehaviourFromTheOlderSwitch) {
  struct Case {
    const char* minimize;
    std::string expected;
  };
  for (const Case& c : {Case{"false", "unchanged"}, Case{"true", "minimize"}}) {
    // Both files store "minimize" as launcher_behavior, so the "unchanged" expected for false can
    // only come from the older switch.
    const std::string original = std::string(R"({"settings":{"minimize_on_launch":)") + c.minimize +
                                 R"(,"launcher_behavior":"minimize"},"instances":[],"format_version":2})";
    write_file(state_path(), original);
    // Otherwise the copy of the previous round would still be there if this load made none.
    std::filesystem::remove(dir_ / "state-before-0.3.json");
    auto state = load_state(dir_);
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(config_of(**state).settings.launcher_behavior, c.expected) << c.minimize;
    EXPECT_EQ(fakes::read_file(dir_ / "state-before-0.3.json"), original);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "state-before-0.2.json"));
  }
}

TEST_F(StateLoadTest, FormatThreeCarriesTheOlderMicrosoftAccountOver) {
  write_file(state_path(), R"({"settings":{"player_name":"bad-name"},"instances":[],
    "account":{"name":"MsPlayer","uuid":"0123456789abcdef0123456789abcdef","expires_at":1700000000},
    "format_version":3})");
  auto state = load_state(dir_);
  ASSERT_TRUE(state.has_value()) << state.error();

  Database db = config_of(**state);
  ASSERT_EQ(db.accounts.size(), 2u);
  EXPECT_EQ(db.accounts[0].kind, "offline");
  EXPECT_EQ(db.accounts[0].name, "golden_user");  // the hyphen disqualifies the stored name
  // The uuid follows the name that was chosen, not the stored one that was turned down.
  EXPECT_EQ(db.accounts[0].uuid, offline_uuid("golden_user"));
  EXPECT_EQ(db.accounts[1], (PlayerAccount{"legacy-microsoft", "microsoft", "MsPlayer",
                                           "0123456789abcdef0123456789abcdef", "", "Microsoft", ""}));
  EXPECT_EQ(db.active_account_id, "legacy-microsoft");
  // The setting itself keeps the name that the account could not use.
  EXPECT_EQ(db.settings.player_name, "bad-name");
  EXPECT_EQ(db.format_version, 4u);

  Database written = read_stored_database(state_path());
  // The older account entry stays in the file beside the new list, so its expiry time is not lost.
  ASSERT_TRUE(written.account.has_value());
  EXPECT_EQ(written.account->expires_at, 1700000000u);
  EXPECT_EQ(written, db);
  // The step to format 4 rewrites the file without keeping a copy, unlike the two steps before it.
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
}

TEST_F(StateLoadTest, FormatThreeWithAccountsAddsNothing) {
  write_file(state_path(), R"({"settings":{},"instances":[],
    "accounts":[{"id":"x1","kind":"offline","name":"Alex","uuid":"u"}],"active_account_id":"elsewhere",
    "format_version":3})");
  auto state = load_state(dir_);
  ASSERT_TRUE(state.has_value()) << state.error();
  Database db = config_of(**state);
  ASSERT_EQ(db.accounts.size(), 1u);
  EXPECT_EQ(db.accounts[0].id, "x1");
  // This id names no account in the list. With accounts already present the step leaves it alone
  // and raises only the format number.
  EXPECT_EQ(db.active_account_id, "elsewhere");
  EXPECT_EQ(db.format_version, 4u);
  EXPECT_EQ(read_stored_database(state_path()).format_version, 4u);
}

TEST_F(StateLoadTest, FormerAiAddressIsReplacedAndWrittenAtOnce) {
  const std::string host = build::former_ai_host;
  struct Case {
    std::string stored;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"https://" + host + "/v1/", true},
      {"  https://" + host + "\\t", true},  // an escaped tab in the file
      {"\u3000https://" + host + "/v1/v1//", true},
      {host, true},
      {host + "/v1", true},
      {"https://" + host + "//v1", false},  // the uncovered "/" stays
      {"HTTPS://" + host, false},
      {"https://" + host + "/v2", false},
      {"http://" + host, false},
  };
  for (const auto& c : cases) {
    // Format 4 with an account rules out a migration write, so a change in the file comes from the
    // address replacement alone.
    const std::string original = R"({"settings":{"provider_url":")" + c.stored +
                                 R"("},"instances":[],"accounts":[{"id":"x","kind":"offline","name":"A","uuid":"u"}],"format_version":4})";
    write_file(state_path(), original);
    auto state = load_state(dir_);
    ASSERT_TRUE(state.has_value()) << state.error();
    const std::string in_memory = config_of(**state).settings.provider_url;
    if (c.replaced) {
      EXPECT_EQ(in_memory, build::builtin_ai_base_url) << c.stored;
      EXPECT_EQ(read_stored_database(state_path()).settings.provider_url, build::builtin_ai_base_url) << c.stored;
    } else {
      EXPECT_EQ(in_memory, c.stored);
      // An address that is kept causes no write at all, although the built-in service addresses
      // are forced in memory.
      EXPECT_EQ(fakes::read_file(state_path()), original) << c.stored;
    }
  }
}

TEST_F(StateLoadTest, BuiltInServiceAddressesAreForcedInMemoryOnly) {
  const std::string original = R"({"settings":{"backup_url":"https://old.example/b","relay_url":"wss://old.example/r"},)"
                               R"("instances":[],"accounts":[{"id":"x","kind":"offline","name":"A","uuid":"u"}],"format_version":4})";
  write_file(state_path(), original);
  auto state = load_state(dir_);
  ASSERT_TRUE(state.has_value()) << state.error();
  Settings s = config_of(**state).settings;
  EXPECT_EQ(s.backup_url, build::backup_url);
  EXPECT_EQ(s.relay_url, build::relay_url);
  // The old addresses are still in the file after the load; they go with the next write of the
  // database.
  EXPECT_EQ(fakes::read_file(state_path()), original);
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
}

TEST_F(StateLoadTest, NewerFormatIsLeftAsItIs) {
  const std::string original = std::string(R"({"settings":{"memory_mb":2048},"instances":)") + kInstances +
                               R"(,"format_version":9,"future_key":{"x":1}})";
  write_file(state_path(), original);
  auto state = load_state(dir_);
  ASSERT_TRUE(state.has_value()) << state.error();
  Database db = config_of(**state);
  EXPECT_EQ(db.format_version, 9u);
  // The value 2048 stays, since the steps run for older formats only; for the same reason no
  // account is added.
  EXPECT_EQ(db.settings.memory_mb, 2048u);
  EXPECT_TRUE(db.accounts.empty());
  EXPECT_EQ(fakes::read_file(state_path()), original);

  ASSERT_TRUE(persist_state(**state).has_value());
  // Saving writes the number 9 back and does not lower it to the format of this build.
  EXPECT_EQ(read_stored_database(state_path()).format_version, 9u);
}

// The first rewrite drops what this build does not know (here `future_key`),
// so the file is kept as found beside itself, once.
TEST_F(StateLoadTest, NewerFormatIsCopiedBeforeItIsRewritten) {
  const std::string original = R"({"settings":{},"instances":[],"format_version":9,"future_key":{"x":1}})";
  write_file(state_path(), original);
  ::testing::internal::CaptureStderr();
  auto state = load_state(dir_);
  // Collected before the first assertion, because a test that returned early would leave stderr
  // captured.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state.has_value()) << state.error();
  const auto copy = dir_ / "state-newer-format-9.json";
  EXPECT_EQ(fakes::read_file(copy), original);
  EXPECT_NE(log.find("state-newer-format-9.json"), std::string::npos) << log;

  ASSERT_TRUE(persist_state(**state).has_value());
  EXPECT_EQ(fakes::read_file(state_path()).find("future_key"), std::string::npos);
  // The rewritten file holds nothing unknown: a later start keeps the first copy.
  ASSERT_TRUE(load_state(dir_).has_value());
  EXPECT_EQ(fakes::read_file(copy), original);
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json", "state-newer-format-9.json"}));
}

TEST_F(StateLoadTest, DamagedFileIsRefusedAndLeftAsItWas) {
  struct Case {
    std::string bytes;
    std::string reader_message;
  };
  // The column is the number of bytes read when the reader gave up. In the second case the 15
  // bytes end with the comma, in the third the text stops after 14, and in the last the closing
  // quote of "4" is byte 50.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"settings\":{},", "EOF while parsing a value at line 1 column 15"},
      {"{\"settings\":{}", "EOF while parsing an object at line 1 column 14"},
      {"{\"settings\":{},\"instances\":[],\"format_version\":\"4\"}",
       "invalid type: string \"4\", expected u32 at line 1 column 50"},
  };
  for (const auto& c : cases) {
    write_file(state_path(), c.bytes);
    auto state = load_state(dir_);
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "配置损坏。请保留 state.json 并从备份恢复：" + c.reader_message);
    EXPECT_EQ(fakes::read_file(state_path()), c.bytes);
    EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
  }
}

// Only a missing file means a first start; a file that cannot be looked at
// must never be replaced by defaults.
TEST_F(StateLoadTest, UnreadableMetadataFailsWithoutWritingAnything) {
  // Format 1 would be copied and rewritten by a load that went on, so an untouched folder proves
  // that it stopped at the metadata.
  const std::string original = R"({"settings":{},"instances":[],"format_version":1})";
  write_file(state_path(), original);
  inject_state_metadata_fault(EACCES);
  auto state = load_state(dir_);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), system_error_text(EACCES));
  inject_state_metadata_fault(0);
  EXPECT_EQ(fakes::read_file(state_path()), original);
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
}

TEST_F(StateLoadTest, LinkLoopIsNotMistakenForAFirstStart) {
  // The link names itself: lstat finds the entry, and following it fails with ELOOP.
  std::filesystem::create_symlink("state.json", state_path());
  auto state = load_state(dir_);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), system_error_text(ELOOP));
  EXPECT_TRUE(std::filesystem::is_symlink(state_path()));
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
}

// A link whose target is on a drive or sync folder not mounted right now is
// not a first start: nothing is written, the link stays.
TEST_F(StateLoadTest, DanglingLinkFailsWithTheSystemTextAndWritesNothing) {
  std::filesystem::create_symlink(root_ / "unmounted" / "state.json", state_path());
  auto state = load_state(dir_);
  ASSERT_FALSE(state.has_value());
  // The same error number means a first start when it comes from the entry itself. Here lstat
  // succeeds and the number comes from following the link, so it is reported as a failure.
  EXPECT_EQ(state.error(), system_error_text(ENOENT));
  EXPECT_TRUE(std::filesystem::is_symlink(state_path()));
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
  EXPECT_FALSE(std::filesystem::exists(root_ / "unmounted"));
}

// A linked file is read through the link and every write lands on the target.
TEST_F(StateLoadTest, LinkedFileStaysLinkedThroughEveryWrite) {
  std::filesystem::create_directories(root_ / "sync");
  const auto target = root_ / "sync" / "state.json";
  write_file(target, std::string(R"({"settings":{},"instances":)") + kInstances + R"(,"format_version":3})");
  // A relative target counts from the folder of the link, so this leads from data to the sync
  // folder beside it.
  std::filesystem::create_symlink("../sync/state.json", state_path());

  auto state = load_state(dir_);  // migrates to format 4, which writes
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_TRUE(std::filesystem::is_symlink(state_path()));
  EXPECT_EQ(read_stored_database(target).format_version, 4u);
  EXPECT_EQ(read_stored_database(target).instances.size(), 2u);

  Settings settings = config_of(**state).settings;
  settings.memory_mb = 3072;
  ASSERT_TRUE(save_state(**state, settings).has_value());
  ASSERT_TRUE(persist_state(**state).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(state_path()));
  EXPECT_EQ(read_stored_database(target).settings.memory_mb, 3072u);
  // No temporary file and no second state.json appear beside the link.
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
}

// Only a regular file is read: a pipe would wait for a writer forever and a
// device would never end.
TEST_F(StateLoadTest, PipesAndDevicesAreRefusedAndLeftInPlace) {
  struct Case {
    const char* name;
    // An ASSERT inside one of these functions ends that function and not the test.
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"link to /dev/null", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
  };
  for (const auto& c : cases) {
    c.make(state_path());
    auto state = load_state(dir_);
    ASSERT_FALSE(state.has_value()) << c.name;
    // The type is checked on the opened file, so a link to a device is judged by the device.
    // /dev/null would otherwise read as an empty file and be reported as damaged.
    EXPECT_EQ(state.error(), kStateFileNotRegular) << c.name;
    EXPECT_EQ(entries(), (std::set<std::string>{"state.json"})) << c.name;
    // The next case creates its entry under the same name.
    std::filesystem::remove(state_path());
  }
}

TEST_F(StateLoadTest, AFileAboveTheSizeCapIsRefused) {
  write_file(state_path(), "{}");
  // The bound itself, 67108864 bytes, passes the size check; one byte more is refused before
  // anything is read.
  std::filesystem::resize_file(state_path(), kStateFileMaxBytes + 1);  // sparse: no real 64 MB written
  auto state = load_state(dir_);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), kStateFileTooLarge);
  EXPECT_EQ(std::filesystem::file_size(state_path()), kStateFileMaxBytes + 1);
}

TEST_F(StateLoadTest, FolderNamedStateJsonFailsWithTheSystemText) {
  std::filesystem::create_directory(state_path());
  auto state = load_state(dir_);
  ASSERT_FALSE(state.has_value());
  // A folder counts as present and can be opened for reading, so the refusal comes from the type
  // check, which answers with the text for EISDIR.
  EXPECT_EQ(state.error(), system_error_text(EISDIR));
}

TEST_F(StateLoadTest, DataFolderThatCannotBeCreatedFails) {
  write_file(dir_ / "file", "x");
  // A regular file stands where a parent folder is needed, so load_state fails while creating the
  // folder, before it looks for state.json.
  auto state = load_state(dir_ / "file" / "data");
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), system_error_text(ENOTDIR));
}

TEST_F(StateLoadTest, FailedCopyEndsTheLoadAndLeavesTheFile) {
  const std::string original = R"({"settings":{},"instances":[],"format_version":0})";
  write_file(state_path(), original);
  // The first atomic write of this load is the copy taken before the migration. When it fails,
  // load_state returns before the rewrite, so a file is not migrated without its copy.
  inject_atomic_write_fault(AtomicWriteStep::create_temp, ENOSPC);
  auto state = load_state(dir_);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), system_error_text(ENOSPC));
  EXPECT_EQ(fakes::read_file(state_path()), original);
  EXPECT_EQ(entries(), (std::set<std::string>{"state.json"}));
}

}  // namespace
}  // namespace quendari::state
