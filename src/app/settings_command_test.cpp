/*
 * Drives the save command through its JSON entry point, on a state loaded from a temporary folder
 * and with an in-memory secret store. Refused calls are judged by their exact message and by what
 * stayed the same: the bytes of state.json, the settings in memory and the store's write count.
 * Accepted calls are judged by the stored record, which one test also loads again from disk. A
 * store told to fail and an injected write fault show the order of the two writes, key first and
 * state second.
 */
#include "app/settings_command.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "platform/headless_app.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/atomic_write_faults.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"

namespace quendari::app {
namespace {

using nlohmann::json;

class SaveSettings : public ::testing::Test {
 protected:
  // The secret store is installed before the state is loaded, so whatever asks for credentials
  // from then on meets this one. Nothing is put in the data folder beforehand; each test starts
  // from what load_state makes of an empty place.
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    auto loaded = state::load_state(folder_.path() / "data");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    state_ = *loaded;
    project_ = folder_.path() / "project";
    std::filesystem::create_directories(project_);
  }
  void TearDown() override {
    // The fault and the credential store are set through free functions and would outlast the
    // fixture. The write failure test leaves its fault in place and relies on this reset.
    state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
    state::reset_credentials_for_testing(nullptr);
  }

  // Settings the command accepts as they are.
  json good_settings() const {
    return json{{"provider_url", "https://ai.example.test"}, {"model", "gpt-5.6-sol"},
                {"memory_mb", 4096},                         {"launcher_behavior", "minimize"},
                {"language", "auto"},                        {"download_threads", 16},
                {"player_name", "Steve_01"},                 {"automation_dir", ""},
                {"api_interface", ""}};
  }

  // Builds a fresh context for each call, while the app and the state are the fixture's, so later
  // calls see what earlier ones stored.
  Result<nlohmann::ordered_json> call(const json& args) {
    state::AppContext ctx{app_, state_};
    return save_settings_command(ctx, args);
  }

  // Returns a copy and lets go of the lock on return, so a test can call the command straight
  // afterwards. The lock result is not tested, so this must not be used once the config is marked
  // broken.
  state::Settings stored() {
    auto config = state_->config.lock();
    return (**config).settings;
  }

  // Reads raw bytes, so a before and after comparison notices any changed byte. A file that is not
  // there reads as empty text, so its appearing would be noticed too.
  std::string state_file() {
    std::ifstream in(state_->data_dir / "state.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first and therefore destroyed last, after the members that work on files inside it.
  fakes::TempDir folder_;
  platform::HeadlessApp app_;
  std::shared_ptr<platform::MemorySecretStore> store_;
  std::shared_ptr<state::AppState> state_;
  std::filesystem::path project_;
};

TEST_F(SaveSettings, EachBadFieldAnswersItsMessageInCheckOrder) {
  // Rows in the order the command checks the fields; each row spoils one
  // field of otherwise good settings.
  std::ofstream(folder_.path() / "a-file") << "x";
  // HOME supplies the last row. A null pointer cannot be made into a JSON string, so the test
  // stops here without it.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  struct Row { const char* field; json value; std::string message; };
  // Numbers and lengths sit just outside their ranges: 511 and 32769 for memory, 0 and 33 for
  // downloads, 2 and 17 letters for the name. "Minimize" and "zh-cn" differ from accepted values
  // only in case. The 121-byte model would pass if its length were taken after trimming, so it
  // pins the count to the untrimmed text.
  const std::vector<Row> rows = {
      {"provider_url", "http://ai.example.test", "API 地址必须使用 HTTPS。"},
      {"provider_url", "HTTPS://ai.example.test", "API 地址必须使用 HTTPS。"},
      {"provider_url", "", "API 地址格式不正确"},
      {"provider_url", "https://user:pw@ai.example.test", "请输入不含密码、查询参数的 HTTPS API 地址。"},
      {"provider_url", "https://ai.example.test/?q=1", "请输入不含密码、查询参数的 HTTPS API 地址。"},
      {"api_interface", "eth0", "Linux 直连绑定请填写物理网卡的本机 IP 地址。"},
      {"api_interface", "192.168.1.300", "Linux 直连绑定请填写物理网卡的本机 IP 地址。"},
      {"memory_mb", 511, "内存须为 0（自动）或 512–32768 MB。"},
      {"memory_mb", 32769, "内存须为 0（自动）或 512–32768 MB。"},
      {"launcher_behavior", "Minimize", "请选择有效的启动器行为"},
      {"launcher_behavior", "", "请选择有效的启动器行为"},
      {"language", "zh-cn", "请选择支持的界面语言。"},
      {"download_threads", 0, "并行下载数应在 1–32 之间"},
      {"download_threads", 33, "并行下载数应在 1–32 之间"},
      {"player_name", "ab", "本地玩家名须为 3–16 位字母、数字或下划线。"},
      {"player_name", "bad-name", "本地玩家名须为 3–16 位字母、数字或下划线。"},
      {"player_name", "abcdefghijklmnopq", "本地玩家名须为 3–16 位字母、数字或下划线。"},
      {"model", "   ", "请填写模型 ID。"},
      {"model", "", "请填写模型 ID。"},
      {"model", "m" + std::string(120, ' '), "请填写模型 ID。"},  // 121 bytes, mostly blank
      {"automation_dir", (folder_.path() / "missing").string(), "无法读取工作目录，请重新选择。"},
      {"automation_dir", "/", "请选择具体项目文件夹，不要选择磁盘根目录或整个用户目录。"},
      {"automation_dir", (folder_.path() / "a-file").string(), "请选择具体项目文件夹，不要选择磁盘根目录或整个用户目录。"},
      {"automation_dir", home, "请选择具体项目文件夹，不要选择磁盘根目录或整个用户目录。"},
  };
  // Both copies are taken once before the loop, so a trace left by any of the refused calls shows
  // up in the comparisons after it.
  const auto before = state_file();
  const auto settings_before = stored();
  for (const auto& row : rows) {
    json settings = good_settings();
    settings[row.field] = row.value;
    // A usable key goes along with each bad field, so a command that wrote the key before checking
    // would be caught below.
    auto result = call(json{{"settings", settings}, {"key", "sk-never-stored"}});
    ASSERT_FALSE(result.has_value()) << row.field << " " << row.value.dump();
    EXPECT_EQ(result.error(), row.message) << row.field << " " << row.value.dump();
  }
  // Nothing of any refused call was kept: not the settings, not the key.
  EXPECT_EQ(state_file(), before);
  EXPECT_EQ(stored(), settings_before);
  // The count and the content are both looked at: no write was counted, and nothing lies under the
  // key's name.
  EXPECT_EQ(store_->stores.load(), 0);
  EXPECT_FALSE(store_->peek("provider-key").has_value());

  // With every field bad at once, the earliest check answers; mending the
  // fields one after another walks through the messages in the same order.
  json all_bad = good_settings();
  std::vector<std::string> seen;
  // Later rows overwrite earlier ones of the same field: provider_url ends as the address with the
  // query, memory_mb as 32769 and automation_dir as the home folder.
  for (const auto& row : rows) all_bad[row.field] = row.value;
  // Keep one bad value per field: the last row of each field.
  std::vector<std::string> fields;
  // Rows of one field stand together, so looking at the last entry is enough to list each field
  // once; the 24 rows give 9 fields. A field split over two places in the table would be listed
  // twice.
  for (const auto& row : rows)
    if (fields.empty() || fields.back() != row.field) fields.push_back(row.field);
  // Each round notes the message, then mends the field expected to have caused it. If the command
  // checked in another order, the wrong field would be mended and the list of messages would
  // differ.
  for (const auto& field : fields) {
    auto result = call(json{{"settings", all_bad}});
    ASSERT_FALSE(result.has_value());
    seen.push_back(result.error());
    all_bad[field] = good_settings()[field];
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "请输入不含密码、查询参数的 HTTPS API 地址。", "Linux 直连绑定请填写物理网卡的本机 IP 地址。",
                      "内存须为 0（自动）或 512–32768 MB。", "请选择有效的启动器行为", "请选择支持的界面语言。",
                      "并行下载数应在 1–32 之间", "本地玩家名须为 3–16 位字母、数字或下划线。", "请填写模型 ID。",
                      "请选择具体项目文件夹，不要选择磁盘根目录或整个用户目录。"}));
  // With the last field mended nothing bad is left, so the same record is now accepted.
  EXPECT_TRUE(call(json{{"settings", all_bad}}).has_value());
}

TEST_F(SaveSettings, AcceptedValuesAreStoredAsTheCommandTreatsThem) {
  // The folder is handed over through this link, and its real path is expected back.
  std::filesystem::create_symlink(project_, folder_.path() / "link-to-project");
  json settings = good_settings();
  settings["provider_url"] = "ai.example.test:8443/api/v1/";
  settings["model"] = "  my model  ";
  settings["memory_mb"] = 32768;
  settings["download_threads"] = 32;
  settings["launcher_behavior"] = "unchanged";
  // Contradicts the behaviour above on purpose; the behaviour wins and false is stored.
  settings["minimize_on_launch"] = true;
  settings["player_name"] = "Another_Name";
  settings["backup_url"] = "";
  // Neither this address nor the empty one before it may survive; the built-in values replace
  // both.
  settings["relay_url"] = "wss://elsewhere.example/relay";
  settings["automation_dir"] = (folder_.path() / "link-to-project").string();
  // The blanks do not stop the address from being accepted, and they are still there in the stored
  // value.
  settings["api_interface"] = "  127.0.0.1 ";
  settings["java_path"] = "/opt/java/bin/java";
  settings["notifications"] = false;
  // A key the decoder does not know must be passed over, whatever type its value has.
  settings["unknown_key"] = {1, 2, 3};
  const auto old_name = stored().player_name;

  // A null key stands for no key and must not make the call fail.
  auto result = call(json{{"settings", settings}, {"key", json(nullptr)}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->is_null());

  const auto s = stored();
  EXPECT_EQ(s.provider_url, "https://ai.example.test:8443/api");
  EXPECT_EQ(s.model, "  my model  ");
  EXPECT_EQ(s.memory_mb, 32768u);
  EXPECT_EQ(s.download_threads, 32);
  EXPECT_FALSE(s.minimize_on_launch);
  EXPECT_EQ(s.player_name, old_name);  // checked, never stored
  EXPECT_EQ(s.backup_url, build::backup_url);
  EXPECT_EQ(s.relay_url, build::relay_url);
  EXPECT_EQ(s.automation_dir, std::filesystem::canonical(project_).string());
  EXPECT_EQ(s.api_interface, "  127.0.0.1 ");
  EXPECT_EQ(s.java_path, "/opt/java/bin/java");
  EXPECT_FALSE(s.notifications);

  // The same record is what state.json now holds.
  auto reloaded = state::load_state(state_->data_dir);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
  // This lock belongs to the second state, loaded from disk, and is compared with the copy taken
  // from the first.
  auto config = (*reloaded)->config.lock();
  EXPECT_EQ((**config).settings, s);
}

TEST_F(SaveSettings, MinimizeFollowsTheBehaviourAndBoundariesPass) {
  struct Case { const char* behavior; bool sent; bool stored; };
  // Each case sends the opposite of what must be stored, so a command that kept the sent flag
  // would fail in all three.
  for (const Case c : {Case{"unchanged", true, false}, Case{"minimize_restore", false, true}, Case{"minimize", false, true}}) {
    json settings = good_settings();
    settings["launcher_behavior"] = c.behavior;
    settings["minimize_on_launch"] = c.sent;
    ASSERT_TRUE(call(json{{"settings", settings}}).has_value()) << c.behavior;
    EXPECT_EQ(stored().minimize_on_launch, c.stored) << c.behavior;
  }
  // Values on the inner edge of each rule, the counterpart of the refused rows: 512 MB, one
  // download, names of 3 and 16 letters, a model of exactly 120 bytes. Memory 0 means automatic
  // and lies outside the range on purpose, and a blank interface is accepted like an empty one.
  for (auto [field, value] : std::vector<std::pair<const char*, json>>{
           {"memory_mb", 0}, {"memory_mb", 512}, {"download_threads", 1}, {"language", "zh-CN"},
           {"language", "en"}, {"language", "ru"}, {"api_interface", "::1"}, {"api_interface", " "},
           {"player_name", "abc"}, {"player_name", "abcdefghijklmnop"},
           {"model", std::string(120, 'm')}, {"provider_url", "https://ai.example.test/v1/v1"}}) {
    json settings = good_settings();
    settings[field] = value;
    auto result = call(json{{"settings", settings}});
    // gtest builds the message only when the expectation fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(result.has_value()) << field << " " << value.dump() << ": " << result.error();
  }
}

// All fields but the name come from the defaults and still pass through the checks, so a default
// changed to a value the command refuses fails here.
TEST_F(SaveSettings, MissingKeysTakeTheirDefaults) {
  // Only what has no usable default is given; the rest is completed first.
  auto result = call(json{{"settings", json{{"player_name", "Steve"}}}});
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto s = stored();
  EXPECT_EQ(s.provider_url, build::builtin_ai_base_url);
  EXPECT_EQ(s.model, "gpt-5.6-sol");
  EXPECT_EQ(s.launcher_behavior, "minimize");
  EXPECT_EQ(s.language, "auto");
  EXPECT_EQ(s.download_threads, 16);
}

TEST_F(SaveSettings, KeyIsStoredTrimmedAndABlankKeyLeavesTheStoredOneAlone) {
  // Filling the store directly is not counted as a write; the zero expected below depends on that.
  store_->put("provider-key", "sk-old");
  // The last key is an ideographic space and a tab, so trimming has to know Unicode blanks and not
  // only ASCII ones.
  for (const json& key : {json(nullptr), json("   "), json("\u3000\t")}) {
    ASSERT_TRUE(call(json{{"settings", good_settings()}, {"key", key}}).has_value());
  }
  ASSERT_TRUE(call(json{{"settings", good_settings()}}).has_value());
  EXPECT_EQ(store_->stores.load(), 0);
  EXPECT_EQ(store_->peek("provider-key"), "sk-old");

  ASSERT_TRUE(call(json{{"settings", good_settings()}, {"key", "  sk-new \n"}}).has_value());
  EXPECT_EQ(store_->peek("provider-key"), "sk-new");
  // Read once from the store itself and once through the credential functions; both must give the
  // trimmed key.
  EXPECT_EQ(state::require_credential("provider-key"), "sk-new");
  // The key never reaches state.json.
  EXPECT_EQ(state_file().find("sk-new"), std::string::npos);
}

TEST_F(SaveSettings, ABadFieldKeepsTheKeyOut) {
  json settings = good_settings();
  // The key sent with it is fine, so only checking before writing keeps it out of the store.
  settings["language"] = "de";
  auto result = call(json{{"settings", settings}, {"key", "sk-new"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "请选择支持的界面语言。");
  EXPECT_EQ(store_->stores.load(), 0);
}

TEST_F(SaveSettings, StoreFailureKeepsTheSettingsAndWriteFailureKeepsTheKey) {
  const auto before = state_file();
  // The store now refuses the key, so the command has to end before it reaches the state.
  store_->set_failure("no secret service");
  json settings = good_settings();
  // Differs from the stored model, so a save that went through would show both in the file and in
  // memory.
  settings["model"] = "other-model";
  auto refused = call(json{{"settings", settings}, {"key", "sk-new"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "保存系统凭据失败，请解锁系统凭据库并允许访问。");
  EXPECT_EQ(state_file(), before);
  EXPECT_EQ(stored().model, "gpt-5.6-sol");

  store_->set_failure(std::nullopt);
  // The key now gets through and the state write fails at its rename step. ENOSPC is 28 on Linux,
  // which is the number looked for in the message.
  state::inject_atomic_write_fault(state::AtomicWriteStep::rename, ENOSPC);
  auto unsaved = call(json{{"settings", settings}, {"key", "sk-new"}});
  ASSERT_FALSE(unsaved.has_value());
  EXPECT_NE(unsaved.error().find("os error 28"), std::string::npos) << unsaved.error();
  // The settings in memory must not run ahead of the file when the write fails.
  EXPECT_EQ(stored().model, "gpt-5.6-sol");
  // The key was written before the state and stays.
  EXPECT_EQ(store_->peek("provider-key"), "sk-new");
}

TEST_F(SaveSettings, BrokenConfigLockIsReported) {
  // The settings sent are good, so the checks have nothing to refuse and the answer comes from the
  // lock. Calling stored() after this would dereference a failed lock.
  state_->config.mark_broken();
  auto result = call(json{{"settings", good_settings()}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "配置锁定失败");
}

TEST_F(SaveSettings, AValueOfTheWrongTypeRejectsTheArguments) {
  struct Case { const char* field; json value; const char* detail; };
  // 4294967296 is 2^32, one past the u32 range, and 256 is one past u8. A number outside the type
  // is an invalid value, while a fraction or a text is an invalid type. A download count of 256
  // therefore gets the decoder's text, where 33 gets the range message of the later check.
  const Case cases[] = {
      {"java_path", json(nullptr), "invalid type: null, expected a string"},
      {"memory_mb", -1, "invalid value: integer `-1`, expected u32"},
      {"memory_mb", 4294967296ull, "invalid value: integer `4294967296`, expected u32"},
      {"memory_mb", 1.5, "invalid type: floating point `1.5`, expected u32"},
      {"memory_mb", "2048", "invalid type: string \"2048\", expected u32"},
      {"download_threads", 256, "invalid value: integer `256`, expected u8"},
      {"notifications", 1, "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    json settings = good_settings();
    settings[c.field] = c.value;
    auto result = call(json{{"settings", settings}});
    ASSERT_FALSE(result.has_value()) << c.field;
    // Decoder failures carry the argument and command names in front; the messages of the later
    // checks are returned bare.
    EXPECT_EQ(result.error(), std::string("invalid args `settings` for command `save_settings`: ") + c.detail);
  }
}

}  // namespace
}  // namespace quendari::app
