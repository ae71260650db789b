// The settings and snapshot commands of the real executable, called over the
// headless command channel with a real Secret Service and loopback fakes of
// the outside services.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "tests/fakes/channel_process.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/private_keyring.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Checks recursively that object keys rise strictly in byte order, also inside arrays: a, b passes
// and b, a fails. It needs ordered_json, which keeps the order of the received text; plain json
// would sort the keys and hide a wrong order.
bool keys_ascending(const ordered_json& value) {
  if (value.is_object()) {
    // Null marks the first key, which has nothing to be compared with.
    const std::string* previous = nullptr;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (previous && !(*previous < it.key())) return false;
      previous = &it.key();
      if (!keys_ascending(it.value())) return false;
    }
  } else if (value.is_array()) {
    for (const auto& member : value)
      if (!keys_ascending(member)) return false;
  }
  return true;
}

using quendari::fakes::read_file;

// Runs one process through a full round: first snapshot, a refused save, an accepted save, a
// second snapshot and a call to the AI service. Later steps rely on what the earlier ones stored.
TEST(SettingsOverChannel, SnapshotAndSaveSettingsOnTheRealExecutable) {
  fakes::FakeServer::Options options;
  options.hosts.push_back("ai.example.test");
  fakes::FakeServer server(options);
  server.answer_probe_sites(200);
  // Offers two models, so the provider test at the end has something to filter.
  server.route("ai.example.test", "/v1/models", {.body = R"({"data":[{"id":"gpt-5.6-sol"},{"id":"gpt-4o"}]})"});
  fakes::PrivateKeyring keyring;
  fakes::TempDir home;
  const fs::path data = home.path() / "data" / "app.tolvaren.launcher";
  const fs::path project = home.path() / "project";
  fs::create_directories(project);

  auto vars = fakes::current_environment();
  // A port inherited from the surrounding environment could otherwise reach the child.
  vars.erase("QUENDARI_CHANNEL_PORT");
  vars["HOME"] = home.path().string();
  vars["XDG_DATA_HOME"] = (home.path() / "data").string();
  vars["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
  vars["QUENDARI_CHANNEL"] = "http";
  std::string connect_to;
  // Entries are joined with commas, none before the first. Together with the extra certificate
  // authority below, this lets the child reach the fake server under the public-looking host name.
  for (const auto& entry : server.overrides().connect_to) connect_to += (connect_to.empty() ? "" : ",") + entry;
  vars["QUENDARI_CONNECT_TO"] = connect_to;
  vars["QUENDARI_EXTRA_CA"] = server.overrides().extra_ca_file;

  fakes::ChannelProcess process(vars);
  // The first output line carries the port and the token, and without them no command can be
  // called, so the test stops here if parsing fails.
  auto channel = fakes::parse_channel_line(process.first_line());
  ASSERT_TRUE(channel.has_value());
  const std::uint16_t port = channel->port;
  const std::string token = channel->token;
  const fakes::Headers auth{{"Authorization", "Bearer " + token}};
  auto invoke = [&](const std::string& command, const json& args) {
    return fakes::http_call(port, "POST", "/invoke/" + command, auth, args.dump());
  };

  // A fresh folder: the built-in service needs no stored key, only a build
  // that carries its key.
  auto first = invoke("snapshot", json::object());
  ASSERT_EQ(first.status, 200) << first.body;
  const auto snapshot = ordered_json::parse(first.body);
  EXPECT_TRUE(keys_ascending(snapshot)) << first.body;
  EXPECT_EQ(snapshot["online"], true);
  EXPECT_EQ(snapshot["key_configured"], !std::string_view(build::builtin_ai_key).empty());
  EXPECT_EQ(snapshot["platform"], "linux");
  EXPECT_EQ(snapshot["data_dir"], data.string());
  // Empty lists must arrive as [] and not as null or a missing member.
  EXPECT_EQ(snapshot["archives"], ordered_json::array());
  EXPECT_EQ(snapshot["running"], ordered_json::array());
  EXPECT_TRUE(snapshot["memory"].is_object());
  EXPECT_EQ(snapshot["accounts"].size(), 1u);  // the offline account of the first start

  // A bad field is refused with its text and changes nothing.
  json settings = json(snapshot["settings"]);
  settings["memory_mb"] = 100;
  auto refused = invoke("save_settings", json{{"settings", settings}, {"key", "sk-refused"}});
  EXPECT_EQ(refused.status, 400);
  // The error body is a JSON string, so it is parsed before the comparison.
  EXPECT_EQ(json::parse(refused.body), "内存须为 0（自动）或 512–32768 MB。");

  settings["memory_mb"] = 2048;
  settings["provider_url"] = "ai.example.test/v1/";
  settings["model"] = "gpt-4o";
  settings["automation_dir"] = project.string();
  auto saved = invoke("save_settings", json{{"settings", settings}, {"key", "  sk-e2e-secret \n"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // A command without a result answers with JSON null.
  EXPECT_EQ(saved.body, "null");

  // The key is in the Secret Service, trimmed, and nowhere in the data folder.
  auto lookup = keyring.secret_tool({"lookup", "service", "app.tolvaren.launcher", "username", "provider-key"});
  EXPECT_EQ(lookup.out, "sk-e2e-secret");
  const auto state_text = read_file(data / "state.json");
  EXPECT_EQ(state_text.find("sk-e2e-secret"), std::string::npos);
  EXPECT_EQ(json::parse(state_text)["settings"]["provider_url"], "https://ai.example.test");
  EXPECT_EQ(json::parse(state_text)["settings"]["memory_mb"], 2048);

  auto second = invoke("snapshot", json::object());
  ASSERT_EQ(second.status, 200) << second.body;
  const auto after = json::parse(second.body);
  EXPECT_EQ(after["settings"]["provider_url"], "https://ai.example.test");
  // The temporary folder may be reached through a symbolic link, so the expected value is the
  // canonical path and not the text that was sent.
  EXPECT_EQ(after["settings"]["automation_dir"], fs::canonical(project).string());
  EXPECT_EQ(after["key_configured"], true);
  // The snapshot reports that a key exists but must not contain it.
  EXPECT_EQ(second.body.find("sk-e2e-secret"), std::string::npos);

  // The stored key reaches the service, as the settings page's test sends it.
  auto tested = invoke("provider_test", json::object());
  ASSERT_EQ(tested.status, 200) << tested.body;
  // Of the two models offered, the answer lists gpt-5.6-sol, even though gpt-4o was saved as the
  // model.
  EXPECT_EQ(tested.body, R"({"matches":["gpt-5.6-sol"],"model_available":true})");
  bool sent = false;
  // The saved address has no /v1, so the path shows that it is added again for the call. The flag
  // stays false if no such request arrived; with several, the last one decides.
  for (const auto& request : server.requests())
    if (request.path == "/v1/models") sent = request.header("Authorization") == "Bearer sk-e2e-secret";
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace quendari::app
