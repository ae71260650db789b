// The provider-configuration mode as an administrator runs it: the real
// binary, a temporary data folder and a Secret Service of the test's own.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/private_keyring.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::app {
namespace {

namespace fs = std::filesystem;
using quendari::fakes::ChildResult;

// Spelled out here instead of taken from the header, so a change to the printed text shows up as a
// failure.
constexpr const char* confirmation = "Provider configured in system credential store. No secret was printed.\n";
constexpr const char* write_failed = "保存系统凭据失败，请解锁系统凭据库并允许访问。\n";

using fakes::read_file;
using fakes::TempDir;

// Gives each test a keyring and a folder for connection files of its own. Tests start the binary
// through run, then look at its output, the keyring and the data folder from outside.
class ProviderMode : public ::testing::Test {
 protected:
  // A fresh data home for every run that wants one.
  fs::path new_home() {
    // The folders are kept in the fixture, so a returned path stays usable until the test ends,
    // even after further calls.
    homes_.emplace_back(std::make_unique<TempDir>());
    return homes_.back()->path();
  }
  static fs::path data_folder(const fs::path& home) { return home / "app.tolvaren.launcher"; }

  fs::path connection_file(const std::string& text) {
    // The counter keeps names apart, conn-1.json then conn-2.json, so a second file does not
    // overwrite the first within a test.
    const auto path = files_.path() / ("conn-" + std::to_string(++files_made_) + ".json");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the child starts.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // An empty bus address means the fixture's own keyring; a test passes another one to make the
  // service unreachable.
  ChildResult run(const fs::path& home, std::vector<std::string> args, const std::string& bus_address = {}) {
    const char* binary = std::getenv("QUENDARI_BINARY");
    if (!binary) throw std::runtime_error("QUENDARI_BINARY is not set");
    // HOME and XDG_DATA_HOME both point into the test's folder, which keeps the run away from the
    // user's data. PATH needs the fallback because a std::string cannot be built from a null
    // pointer.
    std::map<std::string, std::string> env{
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", home.string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus_address.empty() ? keyring_.address() : bus_address},
    };
    // A sanitizer build's child reports with the same options as the suite.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env[name] = value;
    // The binary goes in front, so the caller's first element becomes the program's first
    // argument.
    args.insert(args.begin(), binary);
    return quendari::fakes::run_child(args, env);
  }

  // Asks the keyring with a separate tool, so the check does not depend on the launcher's own
  // credential code. Tests read a nonzero exit code as no stored key.
  ChildResult lookup_key() const {
    return keyring_.secret_tool({"lookup", "service", "app.tolvaren.launcher", "username", "provider-key"});
  }

  // Text that is not JSON, or a state without settings, throws and so fails the test.
  static nlohmann::json settings_in(const fs::path& home) {
    auto state = nlohmann::json::parse(read_file(data_folder(home) / "state.json"));
    return state.at("settings");
  }

  // The key must not be in any output nor in any file of the data folder.
  static void expect_secret_nowhere(const std::string& key, const ChildResult& result, const fs::path& home) {
    EXPECT_EQ(result.out.find(key), std::string::npos);
    EXPECT_EQ(result.err.find(key), std::string::npos);
    // Iterating over a missing folder would throw, and a run that failed early may not have
    // created one.
    if (!fs::exists(data_folder(home))) return;
    for (const auto& entry : fs::recursive_directory_iterator(data_folder(home))) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(read_file(entry.path()).find(key), std::string::npos) << entry.path();
      }
    }
  }

  quendari::fakes::PrivateKeyring keyring_;
  TempDir files_;
  int files_made_ = 0;
  std::vector<std::unique_ptr<TempDir>> homes_;
};

// Covers the whole successful path: output, saved settings and stored credential. The extra member
// in the file must have no effect.
TEST_F(ProviderMode, ConfiguresAFreshDataFolderWithoutPrintingTheKey) {
  const std::string key = "sk-admin-0123456789abcdefXYZ";
  const auto home = new_home();
  const auto conn = connection_file(R"({"url": "ai.example.net/openai/v1/", "key": ")" + key +
                                    R"(", "interface": "192.0.2.7", "ignored": true})");
  auto result = run(home, {"--configure-provider", conn.string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, confirmation);
  EXPECT_EQ(result.err, "");

  auto state = nlohmann::json::parse(read_file(data_folder(home) / "state.json"));
  EXPECT_EQ(state.at("format_version"), 4);
  EXPECT_EQ(state.at("settings").at("provider_url"), "https://ai.example.net/openai");
  EXPECT_EQ(state.at("settings").at("model"), "gpt-5.6-sol");
  EXPECT_EQ(state.at("settings").at("api_interface"), "192.0.2.7");

  auto stored = lookup_key();
  EXPECT_EQ(stored.exit_code, 0) << stored.err;
  // The tool's output is compared whole, so even an added newline in the stored key would fail.
  EXPECT_EQ(stored.out, key);
  // The label is checked through a search because lookup prints just the secret.
  auto item = keyring_.secret_tool({"search", "--all", "service", "app.tolvaren.launcher", "username", "provider-key"});
  EXPECT_NE(item.out.find("label = provider-key.app.tolvaren.launcher"), std::string::npos) << item.out;
  expect_secret_nowhere(key, result, home);
}

TEST_F(ProviderMode, ASecondRunReplacesTheKeyAndAMissingInterfaceClearsIt) {
  const auto home = new_home();
  auto first = run(home, {"--configure-provider",
                          connection_file(R"({"url":"https://a.example.net","key":"sk-first-key-aaaaaaaa",)"
                                          R"("interface":"10.0.0.9"})")
                              .string()});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  auto second = run(home, {"--configure-provider",
                           connection_file(R"({"url":"https://b.example.net/v1","key":"sk-second-key-bbbbbbb",)"
                                           R"("interface":42})")
                               .string()});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, confirmation);
  const auto settings = settings_in(home);
  EXPECT_EQ(settings.at("provider_url"), "https://b.example.net");
  EXPECT_EQ(settings.at("api_interface"), "");
  EXPECT_EQ(lookup_key().out, "sk-second-key-bbbbbbb");
  // Both keys are searched for, since a replaced key must not survive in the data folder either.
  expect_secret_nowhere("sk-first-key-aaaaaaaa", second, home);
  expect_secret_nowhere("sk-second-key-bbbbbbb", second, home);
}

// Each case gets a fresh home, but the keyring is shared by the loop: a key stored by one case
// would also fail the lookup check of the cases after it.
TEST_F(ProviderMode, EveryFailureNamesItsStepAndStoresNothing) {
  const std::string key = "sk-never-stored-77777777";
  struct Case {
    const char* what;
    // Empty text still counts as an argument: it makes an empty file, or merely marks that the
    // override path is to be passed.
    std::optional<std::string> file_text;  // nothing: no connection file argument
    std::string message;
    std::string path_override = {};
  };
  // A missing file fails at open with error 2, while a folder can be opened for reading and fails
  // at the first read with error 21. A JSON array parses but is no object, so it is reported as
  // having no address. Cases with a bad address also carry a valid key, which shows that the
  // address is checked before the key is stored.
  const Case cases[] = {
      {"no file argument", std::nullopt, "请提供本地连接 JSON 文件路径"},
      {"file that does not exist", "", "No such file or directory (os error 2)", "/nonexistent/conn.json"},
      {"a folder instead of a file", "", "Is a directory (os error 21)", "/"},
      // Not UTF-8 fails the read (step 2), before any parsing.
      {"not UTF-8", "{\"url\": \"https://a.example.net/\xFF\", \"key\": \"" + key + "\"}",
       "Invalid or incomplete multibyte or wide character (os error 84)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"url\": \"https://a.example.net\", \"key\": \"" + key + "\"}",
       "连接文件格式错误"},
      {"not JSON", "{\"url\": ", "连接文件格式错误"},
      {"empty file", "", "连接文件格式错误"},
      {"a JSON array", R"(["https://a.example.net", ")" + key + "\"]", "缺少地址"},
      {"key without url", R"({"key": ")" + key + "\"}", "缺少地址"},
      {"url not text", R"({"url": 443, "key": ")" + key + "\"}", "缺少地址"},
      {"plain http", R"({"url": "http://a.example.net", "key": ")" + key + "\"}", "API 地址必须使用 HTTPS。"},
      {"bad host", R"({"url": "https://a b", "key": ")" + key + "\"}", "API 地址格式不正确"},
      {"query in the address", R"({"url": "https://a.example.net/v1?k=1", "key": ")" + key + "\"}",
       "请输入不含密码、查询参数的 HTTPS API 地址。"},
      {"url without key", R"({"url": "https://a.example.net", "interface": "192.0.2.1"})", "缺少密钥"},
      {"key not text", R"({"url": "https://a.example.net", "key": 7})", "缺少密钥"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto home = new_home();
    std::vector<std::string> args{"--configure-provider"};
    if (c.file_text) args.push_back(c.path_override.empty() ? connection_file(*c.file_text).string() : c.path_override);
    auto result = run(home, args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message + "\n");
    EXPECT_NE(lookup_key().exit_code, 0) << "a key was stored";
    // A state file may exist after a failure, because the state is loaded before the address and
    // key are checked. It must then hold none of the values from the case.
    if (fs::exists(data_folder(home) / "state.json")) {
      const auto settings = settings_in(home);
      EXPECT_NE(settings.at("provider_url"), "https://a.example.net");
      EXPECT_NE(settings.at("api_interface"), "192.0.2.1");
    }
    expect_secret_nowhere(key, result, home);
  }
}

// The connection file is valid here, so the damaged state is the sole reason to stop, and it has
// to do so ahead of the credential write.
TEST_F(ProviderMode, DamagedStateFailsBeforeTheKeyIsStored) {
  const auto home = new_home();
  fs::create_directories(data_folder(home));
  std::ofstream(data_folder(home) / "state.json", std::ios::binary) << "{\"settings\": ";
  auto result = run(home, {"--configure-provider",
                           connection_file(R"({"url":"https://a.example.net","key":"sk-damaged-case-1234"})").string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("配置损坏。请保留 state.json 并从备份恢复：")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n"));
  // The first newline being the last character proves that the message has no line break inside.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
  // The damaged file must stay byte for byte as it was, since the message tells the user to keep
  // it.
  EXPECT_EQ(read_file(data_folder(home) / "state.json"), "{\"settings\": ");
  EXPECT_NE(lookup_key().exit_code, 0);
}

TEST_F(ProviderMode, WithoutASecretServiceNothingFallsBackToAFile) {
  const auto home = new_home();
  const std::string key = "sk-no-service-555555555";
  // The socket path lies in a fresh folder and is never created, so connecting to the bus fails.
  const auto missing_bus = "unix:path=" + (home / "no-such-bus").string();
  auto result = run(home,
                    {"--configure-provider",
                     connection_file(R"({"url":"https://a.example.net","key":")" + key + "\"}").string()},
                    missing_bus);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, write_failed);
  // The run stops at the credential write, before persist_state, so the state file read here still
  // has the address from loading.
  EXPECT_NE(settings_in(home).at("provider_url"), "https://a.example.net") << "settings change after the key";
  expect_secret_nowhere(key, result, home);
  // This scan covers the whole home, not just the data folder, to catch a key written to some
  // other place.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find(key), std::string::npos) << entry.path();
    }
  }
}

// Here the service answers but its collection is locked, and the outcome must be the same message
// as with no service at all.
TEST_F(ProviderMode, ALockedKeyringRefusesTheWrite) {
  auto env = quendari::fakes::current_environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = keyring_.address();
  // The lock request goes to the fixture's bus, set just above, and not to the bus of the session
  // running the tests.
  auto locked = quendari::fakes::run_child(
      {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
       "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"},
      env);
  // Without a confirmed lock the write could succeed, and the later failure would point at the
  // wrong cause.
  ASSERT_EQ(locked.exit_code, 0) << locked.err;
  const auto home = new_home();
  auto result = run(home, {"--configure-provider",
                           connection_file(R"({"url":"https://a.example.net","key":"sk-locked-66666666"})").string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, write_failed);
}

// One case puts the switch in second place, the other changes its letter case. Neither may print
// the confirmation or store a key, though the connection file is valid.
TEST_F(ProviderMode, TheSwitchCountsOnlyAsTheExactFirstArgument) {
  const auto conn = connection_file(R"({"url":"https://a.example.net","key":"sk-not-this-mode-999"})");
  // The element type is written out because the braces around the loop need members of one known
  // type.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--open", "--configure-provider", conn.string()},
                                               std::vector<std::string>{"--Configure-Provider", conn.string()}}) {
    const auto home = new_home();
    auto result = run(home, args);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.out.find("Provider configured"), std::string::npos);
    EXPECT_NE(lookup_key().exit_code, 0);
  }
}

}  // namespace
}  // namespace quendari::app
