/*
 * Runs the tool runner against a temporary data folder, an in-memory secret store and fake network
 * peers. Files are read directly through read_data_file to pin down each refusal and the masking,
 * while the other tests pass whole call objects to run_assistant_tool and parse the message
 * content back. The server status test also starts a Node process that speaks the real protocol,
 * so it needs the installed peer library.
 */
#include "assistant/planner/tool_runner.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launch/server_address.hpp"
#include "multiplayer/server_ping.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/app_http_client.hpp"
#include "state/credentials.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/peer_process.hpp"
#include "tests/fakes/scripted_tcp_server.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kProviderKey = "pk-provider-key-9f8e7d6c5b4a";
constexpr const char* kAccountToken = "ext.access.token.5d4c3b2a1908";
constexpr const char* kMasked = "[REDACTED_CREDENTIAL]";

// Passing nullopt leaves out "arguments" and a null id leaves out "id", so one helper builds both
// complete and incomplete calls.
json call_of(const std::string& name, const std::optional<std::string>& arguments, json id = "call_1") {
  json function = {{"name", name}};
  if (arguments) function["arguments"] = *arguments;
  json call = {{"type", "function"}, {"function", function}};
  if (!id.is_null()) call["id"] = id;
  return call;
}

// The content of a tool message, parsed back.
json content_of(const json& message) { return json::parse(message.at("content").get<std::string>()); }

// Holds two known secrets, a provider key and an external account's token, so tests can check that
// neither comes through in a file's text.
class ToolRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    store_->put("provider-key", kProviderKey);
    // The suffix e1 matches the account id added to the config below, which ties the stored tokens
    // to that account.
    store_->put("external-account-e1", json{{"accessToken", kAccountToken}, {"clientToken", "client-token-77aa88bb99cc"}}.dump());
    {
      // The block releases the config lock before the tests run code that may need it.
      auto config = state_.config.lock();
      (**config).accounts.push_back({"e1", "yggdrasil", "Steve", "", "https://auth.example.test", "", ""});
    }
    state_.data_dir = dir_ / "data";
    fs::create_directories(state_.data_dir / "logs");
    state_.net_overrides = server_.overrides();
  }
  // The store override lives outside the fixture, so it is removed for the tests that follow.
  void TearDown() override { state::reset_credentials_for_testing(nullptr); }

  Result<std::string> read(const std::string& path) { return read_data_file(state_, path); }

  fakes::TempDir dir_;
  fakes::FakeServer server_;
  state::AppState state_;
  std::shared_ptr<platform::MemorySecretStore> store_;
};

TEST_F(ToolRunner, ReadFileRefusals) {
  // These two files sit on either side of the limit: 32768 bytes must be read and 32769 refused.
  fakes::write_file(state_.data_dir / "notes/exact.txt", std::string(32768, 'a'));
  fakes::write_file(state_.data_dir / "notes/over.txt", std::string(32769, 'a'));
  // The byte E9 is é in Latin-1, but at the end of the text it is an unfinished UTF-8 sequence.
  fakes::write_file(state_.data_dir / "notes/latin1.txt", "caf\xe9");
  fakes::write_file(dir_ / "outside.txt", "secret");
  // The link itself lies inside the data folder and its target outside, so a check of the path
  // text alone would let it through.
  fs::create_symlink(dir_ / "outside.txt", state_.data_dir / "notes/link.txt");
  fs::create_directories(state_.data_dir / "config");
  fakes::write_file(state_.data_dir / "config/.env.local", "KEY=1");

  const char* sensitive = "密钥、凭据和内部缓存不会提供给 AI。";
  const char* too_large = "AI 单次读取仅支持不超过 32 KB 的文本文件。";
  struct Case {
    std::string path;
    std::string text;  // empty: read
  };
  // Of the sensitive paths only config/.env.local exists on disk; the others must be refused by
  // name, or they would report a missing file. Server.PEM also shows that letter case does not
  // matter. The folder "notes" expects the size message because it is not a regular file.
  const std::vector<Case> cases = {
      {"config/.env.local", sensitive},
      {"mods/x/.git/config", sensitive},
      {"keys/Server.PEM", sensitive},
      {"launcher/provider.json", sensitive},
      {"channel-token", sensitive},
      {"notes/exact.txt", ""},
      {"notes/over.txt", too_large},
      {"notes", too_large},
      {"notes/latin1.txt", "这个文件不是 UTF-8 文本。"},
      {"notes/missing.txt", "无法读取所选文件"},
      {"../outside.txt", "路径不能跳出工作目录。"},
      {"/etc/passwd", "路径不能跳出工作目录。"},
      {"", "只允许工作目录内的相对路径。"},
      {"notes/link.txt", "自动化不允许跟随符号链接。"},
  };
  // An empty expected text means success, and the one such row is the file of exactly 32768 bytes.
  for (const auto& c : cases) {
    auto text = read(c.path);
    if (c.text.empty()) {
      ASSERT_TRUE(text) << c.path << ": " << text.error();
      EXPECT_EQ(text->size(), 32768u);
    } else {
      ASSERT_FALSE(text) << c.path;
      EXPECT_EQ(text.error(), c.text) << c.path;
    }
  }
}

TEST_F(ToolRunner, SecretsInAReadFileArriveMasked) {
  // Past the point where the cut of the failure analysis would stop masking.
  const std::string filler(20000, 'x');
  // Three kinds of secret: the stored provider key, a bearer token that is in no store and so must
  // be recognised by its form, and the account token inside JSON. With 20000 bytes of filler the
  // file stays under the read limit.
  const std::string log = filler + "\nkey " + kProviderKey + "\ntoken: Bearer abc.DEF-123\n" +
                          json{{"accessToken", kAccountToken}}.dump() + "\n";
  fakes::write_file(state_.data_dir / "logs/latest.log", log);
  auto text = read("logs/latest.log");
  ASSERT_TRUE(text) << text.error();
  // The whole text is compared, so the filler must come back uncut. "Bearer" disappears together
  // with its token, while the JSON quotes around the account token remain.
  EXPECT_EQ(*text, filler + "\nkey " + kMasked + "\ntoken: " + kMasked + "\n" + R"({"accessToken":")" +
                       kMasked + "\"}\n");
}

TEST_F(ToolRunner, ToolMessages) {
  fakes::write_file(state_.data_dir / "hello.txt", "你好");
  struct Case {
    json call;
    json content;
    json id = "call_1";
  };
  // Arguments that are not JSON, are absent, or hold a number as path all end up as an empty path
  // and share one error. A call without "function" has an empty name and is refused like the
  // unknown tool run_code.
  const std::vector<Case> cases = {
      {call_of("read_file", R"({"path":"hello.txt"})"), {{"untrusted_file_data", "你好"}}},
      {call_of("read_file", "not json"), {{"error", "只允许工作目录内的相对路径。"}}},
      {call_of("read_file", std::nullopt), {{"error", "只允许工作目录内的相对路径。"}}},
      {call_of("read_file", R"({"path":7})"), {{"error", "只允许工作目录内的相对路径。"}}},
      {call_of("list_files", "{}", nullptr),
       {{"untrusted_file_data", R"({"entries":[{"directory":false,"name":"hello.txt"},{"directory":true,"name":"logs"}],"folder":"data"})"}},
       nullptr},
      {call_of("run_code", R"({"code":"rm -rf /"})"), {{"error", "工具不在许可范围"}}},
      {json{{"id", "call_1"}}, {{"error", "工具不在许可范围"}}},
      {call_of("instance_mod_diagnostics", R"({"instance_id":"nope"})"), {{"error", "找不到这个实例，请刷新列表。"}}},
  };
  for (const auto& c : cases) {
    // Every row must give a complete tool message, even for a malformed call; the list_files row
    // has no id and expects null.
    auto message = run_assistant_tool(state_, c.call);
    EXPECT_EQ(message["role"], "tool") << c.call.dump();
    EXPECT_EQ(message["tool_call_id"], c.id) << c.call.dump();
    auto content = content_of(message);
    // Only the names are compared, after sorting, so this row skips the exact comparison below.
    // "logs" is there because SetUp creates it.
    if (c.call.contains("function") && c.call["function"]["name"] == "list_files") {
      // The system's listing order is its own.
      const json listing = json::parse(content["untrusted_file_data"].get<std::string>());
      std::vector<std::string> names;
      for (const auto& e : listing["entries"]) names.push_back(e["name"]);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"hello.txt", "logs"}));
      continue;
    }
    EXPECT_EQ(content, c.content) << c.call.dump();
  }
}

TEST_F(ToolRunner, SearchAsksTheCatalogueForEightProjects) {
  // The fake catalogue's answer, which must reach the AI with the same content.
  const json hits = {{"hits", json::array({{{"slug", "sodium"}, {"title", "Sodium"}}})}, {"total_hits", 1}};
  server_.route("api.modrinth.com", "/v2/search", {.body = hits.dump(), .content_type = "application/json"});
  auto message = run_assistant_tool(state_, call_of("search_modrinth", R"({"query":"sodium"})"));
  auto content = content_of(message);
  ASSERT_TRUE(content.contains("untrusted_file_data")) << content.dump();
  EXPECT_EQ(json::parse(content["untrusted_file_data"].get<std::string>()), hits);
  auto requests = server_.requests();
  // One tool call must cost exactly one request.
  ASSERT_EQ(requests.size(), 1u);
  // The limit is kToolSearchLimit. In the next check %3A is a colon and %22 a closing quote, so
  // "mod" has to be the whole value and "modpack" would not match.
  EXPECT_NE(requests[0].target.find("limit=8"), std::string::npos) << requests[0].target;
  // An absent kind searches mods.
  EXPECT_NE(requests[0].target.find("project_type%3Amod%22"), std::string::npos) << requests[0].target;

  // A kind given as text is not replaced by the default; it reaches the search and comes back as
  // an error message.
  auto bad_kind = content_of(run_assistant_tool(state_, call_of("search_modrinth", R"({"query":"x","kind":"maps"})")));
  EXPECT_EQ(bad_kind, json({{"error", "内容类型须为 mods、shaders 或 resources。"}}));
}

TEST_F(ToolRunner, ServerStatusAsksTheServerItNames) {
  using namespace std::chrono_literals;
  const auto peers = fakes::source_dir() / "tests" / "peers";
  // Stops with a hint about the setup script, since without the library the peer could only fail
  // later with a less clear message.
  ASSERT_TRUE(fs::exists(peers / "node_modules" / "minecraft-protocol"))
      << "the protocol library is installed by scripts/setup.sh";
  // The § codes and the line break are there to test the clean-up: the title should be the first
  // line without codes, the description both lines without them.
  const json given = {{"motd", "§6生存服\n§7欢迎"}, {"maxPlayers", 30}, {"version", "1.20.1"}, {"sample", {"Alex"}}};
  fakes::PeerProcess peer({"node", (peers / "status_server.js").string(), given.dump()});
  ASSERT_TRUE(peer.started());
  // The peer prints a JSON line holding its port, so waiting for that line also waits for it to
  // start.
  const auto line = peer.first_line(60s);
  ASSERT_FALSE(line.empty()) << "the peer did not start";
  const std::string address = "127.0.0.1:" + std::to_string(json::parse(line)["port"].get<int>());

  auto content = content_of(run_assistant_tool(state_, call_of("minecraft_server_status", json{{"address", address}}.dump())));
  ASSERT_TRUE(content.contains("untrusted_file_data")) << content.dump();
  const std::string text = content["untrusted_file_data"];
  const auto report = json::parse(text);
  // Parsing and dumping again gives the same text only if the original had no extra whitespace and
  // its keys were in sorted order.
  EXPECT_EQ(text, report.dump()) << "compact JSON";
  EXPECT_EQ(report["address"], address);
  EXPECT_EQ(report["title"], "生存服");
  EXPECT_EQ(report["description"], "生存服\n欢迎");
  EXPECT_EQ(report["version"], "1.20.1");
  EXPECT_EQ(report["max_players"], 30);
  EXPECT_EQ(report["sample_players"], json({"Alex"}));

  // The launcher's own time limit bounds a server that never answers.
  state_.timeouts.server_status = 2s;
  // Accepts the connection and keeps it open without replying, so only the time limit set above
  // can end the ping.
  fakes::ScriptedTcpServer silent({.read_first = 1, .hold_open = true});
  struct Case {
    const char* name;
    std::optional<std::string> arguments;
    std::string error;
  };
  // The silent server and the closed port must give different errors, timed out and connection
  // failed. A missing address and the number 25565 both become empty text and lead to the same
  // prompt.
  const std::vector<Case> cases = {
      {"a silent server", json{{"address", "127.0.0.1:" + std::to_string(silent.port())}}.dump(),
       multiplayer::kPingTimedOut},
      {"a closed port", json{{"address", "127.0.0.1:" + std::to_string(fakes::closed_loopback_port())}}.dump(),
       multiplayer::kPingConnectFailed},
      {"no address", std::nullopt, launch::kServerAddressPrompt},
      {"an address that is not text", R"({"address":25565})", launch::kServerAddressPrompt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_of(run_assistant_tool(state_, call_of("minecraft_server_status", c.arguments))),
              json({{"error", c.error}}))
        << c.name;
  }
}

}  // namespace
}  // namespace quendari::planner
