// Account tokens planted in every log the failure record quotes never leave
// the machine, in any form the game or a mod may print them.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ai_chat/memory_document.hpp"
#include "launch/diagnose_game_failure.hpp"
#include "launch/game_error_json.hpp"
#include "launch/launch_runtime.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::launch {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kHost = "ai.example.test";
// Each value is long and distinct, so a match in an output points to one particular secret.
constexpr const char* kKey = "custom-provider-key-91827364";
constexpr const char* kAccess = "ygg-access-token-1a2b3c4d5e6f";
constexpr const char* kClient = "ygg-client-token-6f5e4d3c2b1a";
constexpr const char* kMsAccess = "ms-game-access-00aa11bb22cc";
constexpr const char* kMsRefresh = "ms-refresh-token-33dd44ee55ff";

using quendari::fakes::read_file;
using quendari::fakes::write_file;

// One token in every form: bare, after "Bearer", after "--accessToken" and
// JSON-quoted.
std::string planted(const std::string& token) {
  // Doubled braces come out as single ones, so the last line holds real JSON. The token appears
  // five times in all.
  return fmt::format(
      "[Render thread/INFO]: session {0}\nAuthorization: Bearer {0}\nargs: --username Steve --accessToken {0} "
      "--version 1.20.1\nprofile {{\"accessToken\":\"{0}\",\"clientToken\":\"{0}\"}}\n",
      token);
}

fakes::FakeServer::Options server_options() {
  fakes::FakeServer::Options options;
  options.hosts.push_back(kHost);
  return options;
}

// Plants the same five secrets in the credential store and in three log files, runs the diagnosis
// and then the AI command, and searches everything that came out for each of them.
TEST(AiSecrets, NoHeldSecretReachesTheServiceAnAnswerAnEventOrAFile) {
  fakes::TempDir dir;
  fakes::FakeServer server(server_options());
  fakes::CommandFixture f;
  auto store = std::make_shared<platform::MemorySecretStore>();
  state::reset_credentials_for_testing(store);
  store->put("provider-key", kKey);
  // These two entries are JSON with tokens inside, unlike the plain provider key, so redaction has
  // to find secrets within stored values and not just whole entries.
  store->put("microsoft-session",
             fmt::format(R"({{"access_token":"{}","expires_at":9,"refresh_token":"{}"}})", kMsAccess, kMsRefresh));
  store->put("external-account-acc1", fmt::format(R"({{"accessToken":"{}","clientToken":"{}"}})", kAccess, kClient));
  // A fixed memory status keeps the request independent of the machine that runs the test.
  ai_chat::set_memory_status_for_testing(platform::MemoryStatus{8192, 4096, "normal"});

  f.state->data_dir = dir / "data";
  f.state->net_overrides = server.overrides();
  f.state->timeouts.online_probe = 3000ms;
  server.answer_probe_sites(204);
  const fs::path game = dir / "game";
  {
    // The lock lasts only to the end of this block, so it is released before the code under test
    // runs.
    auto config = f.state->config.lock();
    state::Instance instance;
    instance.id = "inst";
    instance.name = "实例";
    instance.version = "1.20.1";
    instance.game_dir = game.string();
    (**config).instances.push_back(instance);
    (**config).accounts.push_back({"acc1", "yggdrasil", "Steve", "", "https://auth.example.test", "", ""});
    (**config).accounts.push_back({"legacy-microsoft", "microsoft", "Alex", "", "", "", ""});
    (**config).settings.provider_url = "https://ai.example.test";
    (**config).settings.model = "m";
  }
  // One list serves for planting and for searching, so the two cannot drift apart.
  const std::vector<std::string> secrets = {kKey, kAccess, kClient, kMsAccess, kMsRefresh};
  std::string all;
  for (const auto& s : secrets) all += planted(s);
  write_file(game / "logs" / "latest.log", all + "java.lang.OutOfMemoryError: Java heap space\n");
  write_file(game / "crash-reports" / "crash-2026-01-01_00.00.00-client.txt", "---- Minecraft Crash Report ----\n" + all);
  write_file(f.state->data_dir / "logs" / "inst.log", all);

  auto record = diagnose_game_failure(*f.app, *f.state, {"inst", 1, true, 1, std::nullopt});
  ASSERT_TRUE(record);
  // One log for each file written above. Without this check a log that was never read would leave
  // nothing to redact, and the searches below would pass for the wrong reason.
  ASSERT_EQ(record->logs.size(), 3u);
  // Taken before the AI command runs, so the diagnosis has to redact by itself.
  const std::string record_text = game_error_to_json(*record).dump();
  (**f.app->state<LaunchRuntime>()->game_errors.lock())[record->token] = *record;

  // A summary alone is enough for a valid verdict. The command has to succeed, so that its answer
  // is among the outputs searched.
  server.route(kHost, "/v1/chat/completions",
               {.body = json{{"choices", json::array({{{"message", {{"content", R"({"summary":"内存不足"})"}}}}})}}.dump(),
                .content_type = "application/json"});
  auto answer = f.call("game_error_ai", {{"token", record->token}, {"requestId", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}});
  ASSERT_TRUE(answer) << answer.error();

  std::vector<std::string> outputs = {record_text, answer->dump()};
  for (const auto& r : server.requests()) {
    std::string logged = r.target + "\n" + r.body;
    // The provider key belongs in the Authorization header, so that one is left out; the other
    // headers are searched.
    for (const auto& [name, value] : r.headers)
      if (name != "Authorization") logged += name + ": " + value + "\n";
    outputs.push_back(logged);
  }
  for (const auto& [name, payload] : f.app->events()) outputs.push_back(name + payload.dump());
  // The test itself wrote raw tokens to inst.log, so that file is skipped. The game directory lies
  // beside the data directory and is not walked.
  for (const auto& entry : fs::recursive_directory_iterator(f.state->data_dir))
    if (entry.is_regular_file() && entry.path().filename() != "inst.log") outputs.push_back(read_file(entry.path()));

  std::size_t bodies_with_marker = 0;
  for (const auto& text : outputs) {
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    if (text.find("[REDACTED_CREDENTIAL]") != std::string::npos) ++bodies_with_marker;
  }
  // Finding no secret would also hold if the log texts had been dropped. At least two outputs must
  // carry the marker, which shows that text arrived and was redacted.
  EXPECT_GE(bodies_with_marker, 2u);

  // Both overrides are set through free functions and would otherwise outlast this test.
  ai_chat::set_memory_status_for_testing(std::nullopt);
  state::reset_credentials_for_testing(nullptr);
}

}  // namespace
}  // namespace quendari::launch
