// The bridge commands through the dispatcher, against a fake companion mod.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "multiplayer/bridge_client.hpp"
#include "multiplayer/bridge_file.hpp"
#include "net/http_status.hpp"
#include "net/net_overrides.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_bridge.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quendari::fakes::Route;

// Registers one instance whose game folder belongs to the fake mod, so commands for it find
// whatever bridge file the fake writes there. Tests go through call, which fills in that
// instance's id, and compare the result as text.
class BridgeCommands : public ::testing::Test {
 protected:
  BridgeCommands() {
    state::Instance instance;
    instance.id = "inst";
    instance.name = "实例";
    instance.version = "1.20.1";
    instance.game_dir = bridge.game_dir().string();
    (*f.state->config.lock())->instances.push_back(instance);
    // Short limits keep the timeout tests quick, and the gap between the two lets one delay fail a
    // GET but pass a POST.
    f.state->timeouts.bridge_get = 400ms;
    f.state->timeouts.bridge_post = 1200ms;
    // The keys are deliberately out of alphabetical order, so an answer that was sorted on the way
    // would not match.
    bridge.answer("/v1/health", {.body = R"({"ok":true,"b":1,"a":2})"});
  }
  // Overwrites any id in args; a test of another id has to use the fixture's own call.
  Result<nlohmann::ordered_json> call(const std::string& name, json args = json::object()) {
    args["id"] = "inst";
    return f.call(name, args);
  }
  // Folds success and failure into one string, so a table row needs a single expected value.
  static std::string text(const Result<nlohmann::ordered_json>& answer) {
    return answer ? answer->dump() : "error: " + answer.error();
  }
  std::string port() const { return std::to_string(bridge.port()); }

  quendari::fakes::CommandFixture f;
  quendari::fakes::FakeBridge bridge;
};

// Writes each file variant and then runs the health command, so a row passes through parsing, the
// endpoint rules and, when accepted, a real request.
TEST_F(BridgeCommands, BridgeFileTable) {
  const std::string p = port();
  std::string big = R"({"port":)" + p + "}";
  // Trailing spaces are valid JSON, so the two padded files differ only in size: 4,096 bytes is
  // accepted and 5,000 is not. This copy has to be made before big itself is padded.
  std::string exact = big + std::string(4096 - big.size(), ' ');
  big.append(5000 - big.size(), ' ');
  struct Case {
    std::string file;
    std::string answer;
  };
  const std::string ok = R"({"ok":true,"b":1,"a":2})";
  // Port 0 fits the 16-bit field and gets its own error, while 70000 does not fit and makes the
  // whole file unreadable. Null is accepted for version and pid but not for port, and a repeated
  // port is refused even when both values agree.
  const std::vector<Case> cases = {
      {R"({"port":)" + p + "}", ok},
      {R"({"port":)" + p + R"(,"host":" localhost ","mod":"m","extra":[1,{"x":null}]})", ok},
      {R"({"port":)" + p + R"(,"host":"127.0.0.1","version":null,"pid":null})", ok},
      {exact, ok},
      {R"({"port":)" + p + R"(,"host":"0.0.0.0"})", "error: " + std::string(kBridgeHostRefused)},
      {R"({"port":)" + p + R"(,"host":"LOCALHOST"})", "error: " + std::string(kBridgeHostRefused)},
      {R"({"port":0})", "error: " + std::string(kBridgePortInvalid)},
      {R"({"port":70000})", "error: " + std::string(kBridgeNotReady)},
      {R"({"port":null})", "error: " + std::string(kBridgeNotReady)},
      {R"({"host":"127.0.0.1"})", "error: " + std::string(kBridgeNotReady)},
      {big, "error: " + std::string(kBridgeNotReady)},
      {R"({"port":)" + p + R"(,"port":)" + p + "}", "error: " + std::string(kBridgeNotReady)},
      {R"({"port":)" + p + R"(,"pid":-1})", "error: " + std::string(kBridgeNotReady)},
      {R"({"port":)" + p + "} x", "error: " + std::string(kBridgeNotReady)},
      {"", "error: " + std::string(kBridgeNotReady)},
  };
  for (const auto& c : cases) {
    bridge.write_bridge_file(c.file);
    // Cuts the failure message to 80 characters, since the padded files run to thousands.
    EXPECT_EQ(text(call("game_bridge_health")), c.answer) << c.file.substr(0, 80);
  }
}

TEST_F(BridgeCommands, FifoInPlaceOfTheFileIsNotReadyNotAHang) {
  std::filesystem::remove(bridge.game_dir() / kBridgeFileName);
  // Nobody writes to this FIFO, so an ordinary blocking open would wait for ever.
  ASSERT_EQ(::mkfifo((bridge.game_dir() / kBridgeFileName).c_str(), 0600), 0);
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeNotReady));
  // The status command reads the file by the same route, but reports the problem inside a
  // successful answer.
  auto status = call("game_bridge_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["ready"], false);
  // Removing the FIFO turns the last check into the case where nothing is there at all.
  std::filesystem::remove(bridge.game_dir() / kBridgeFileName);
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeNotReady)) << "missing file";
}

TEST_F(BridgeCommands, AnswersAndTheirFaults) {
  // The body is valid JSON, so the error can only come from the status.
  bridge.answer("/v1/state", {.status = 404, .body = "{}"});
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + net::http_status_message("模组桥请求", 404));

  // The target would give a valid answer, so following the redirect would show up as success; left
  // unfollowed, the text "moved" fails to parse.
  bridge.answer("/v1/state", {.status = 302, .body = "moved", .redirect_to = "http://127.0.0.1:" + port() + "/v1/health"});
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeInvalidJson));
  for (const auto& request : bridge.requests()) EXPECT_NE(request.path, "/v1/health") << "a redirect is not followed";

  bridge.answer("/v1/state", {.body = "<html>"});
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeInvalidJson));
  bridge.answer("/v1/state", {.body = R"({"ok":1})", .stall_after = 3});
  // The head has already arrived, so the time limit running out is reported as bad JSON and not as
  // an unreachable bridge.
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeInvalidJson)) << "a body cut short";
  // Any JSON value is passed on, not just objects; the spacing goes because the value is parsed
  // and written out again.
  bridge.answer("/v1/state", {.body = "[1, 2]"});
  EXPECT_EQ(text(call("game_bridge_state")), "[1,2]");

  // The file is well formed and port 1 is in range, so the failure comes from the connection
  // itself.
  bridge.write_bridge_file(R"({"port":1})");
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeUnreachable)) << "nothing listens";

  // Goes round the helper, which would replace the unknown id with the registered one.
  EXPECT_EQ(f.call("game_bridge_state", {{"id", "nope"}}).error(), "找不到这个实例，请刷新列表。");
}

TEST_F(BridgeCommands, GetAndPostHaveTheirOwnTimeLimits) {
  // 800 ms is past the GET limit (400 ms) and within the POST limit (1,200 ms).
  bridge.answer("/v1/state", {.body = "{}", .delay_before_head = 800ms});
  bridge.answer("/v1/lan/open", {.body = R"({"ok":true,"port":25565})", .delay_before_head = 800ms});
  // Ten seconds is past the POST limit too, which shows that POST requests are also cut off.
  bridge.answer("/v1/lan/close", {.body = "{}", .delay_before_head = 10s});
  // A limit that runs out before the head arrives counts as unreachable, unlike one that runs out
  // during the body.
  EXPECT_EQ(text(call("game_bridge_state")), "error: " + std::string(kBridgeUnreachable));
  EXPECT_EQ(text(call("game_bridge_open_lan")), R"({"ok":true,"port":25565})");
  EXPECT_EQ(text(call("game_bridge_close_lan")), "error: " + std::string(kBridgeUnreachable));
  for (const auto& request : bridge.requests()) {
    if (request.path != "/v1/lan/open") continue;
    // The mod has to see a real JSON POST even though the command has no arguments to pass on.
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }
}

// Covers a missing file with the game stopped and then running, a file with nothing but a port,
// and a full file. The steps share state, so their order matters.
TEST_F(BridgeCommands, StatusVariantsAndDefaults) {
  std::filesystem::remove(bridge.game_dir() / kBridgeFileName);
  EXPECT_EQ(text(call("game_bridge_status")),
            R"({"error":"实例未运行或模组桥文件不存在","port":null,"ready":false,"running":false})");
  (*f.state->processes.lock())->emplace("inst", state::RunningGame{});
  EXPECT_EQ(text(call("game_bridge_status")),
            R"({"error":"游戏已启动，等待模组写入 tolvaren-bridge.json","port":null,"ready":false,"running":true})");
  // With only a port in the file, the host, mod and version take their defaults and the pid is
  // null.
  bridge.write_bridge_file(R"({"port":25565})");
  EXPECT_EQ(text(call("game_bridge_status")),
            R"({"host":"127.0.0.1","mod":"Tolvaren_game","pid":null,"port":25565,"ready":true,"running":true,)"
            R"("version":1})");
  // The file's keys are out of order while the answer's stay sorted, and the host is shown with
  // its spaces because the status reports it as written.
  bridge.write_bridge_file(R"({"version":3,"pid":4242,"mod":"tg","port":25566,"host":" localhost "})");
  // The instance is still in the process table, but a table that cannot be locked makes running
  // false without failing the command.
  f.state->processes.mark_broken();
  EXPECT_EQ(text(call("game_bridge_status")),
            R"({"host":" localhost ","mod":"tg","pid":4242,"port":25566,"ready":true,"running":false,"version":3})");
  EXPECT_TRUE(bridge.requests().empty()) << "the status reads the file only";
}

// The first call has no cursor and must send 0. The second sends the largest unsigned 64-bit
// value, which a signed or floating-point step on the way would change.
TEST_F(BridgeCommands, EventsCursor) {
  bridge.answer("/v1/events", {.body = R"({"events":[]})"});
  EXPECT_EQ(text(call("game_bridge_events")), R"({"events":[]})");
  EXPECT_EQ(text(call("game_bridge_events", {{"since", 18446744073709551615ull}})), R"({"events":[]})");
  auto log = bridge.requests();
  // Stops here if a request is missing, because the following lines index both.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/v1/events?since=0");
  EXPECT_EQ(log[1].target, "/v1/events?since=18446744073709551615");
  EXPECT_EQ(log[0].method, "GET");
}

TEST_F(BridgeCommands, AddServerChecksAndBody) {
  bridge.answer("/v1/servers/add", {.body = R"({"ok":true})"});
  // 199 letters and one three-byte character make 200 characters but 202 bytes, so a limit counted
  // in bytes would wrongly refuse it.
  const std::string ip200 = std::string(199, 'a') + "服";
  struct Case {
    json args;
    std::optional<std::string> sent;  // the body, or none when refused with the text below
    std::string error = {};
  };
  // The first row is longer than 200 characters until its spaces are trimmed, so it also shows
  // that trimming comes before measuring. Names are held to 80 characters as received: 80 pass and
  // 81 fail. A blank or null name is left out of the body, while one with text keeps its outer
  // spaces.
  const std::vector<Case> cases = {
      {{{"ip", "  " + ip200 + " \n"}}, json{{"ip", ip200}}.dump()},
      {{{"ip", ip200 + "b"}}, std::nullopt, "服务器地址无效。"},
      {{{"ip", "   "}}, std::nullopt, "服务器地址无效。"},
      {{{"ip", "a\nb"}}, std::nullopt, "服务器地址无效。"},
      {{{"ip", std::string("a\0b", 3)}}, std::nullopt, "服务器地址无效。"},
      {{{"ip", "h"}, {"name", std::string(80, 'n')}}, json{{"ip", "h"}, {"name", std::string(80, 'n')}}.dump()},
      {{{"ip", "h"}, {"name", std::string(81, 'n')}}, std::nullopt, "服务器名称无效。"},
      {{{"ip", "h"}, {"name", "a\tb"}}, std::nullopt, "服务器名称无效。"},
      {{{"ip", "h"}, {"name", "   "}}, json{{"ip", "h"}}.dump()},
      {{{"ip", "h"}, {"name", nullptr}}, json{{"ip", "h"}}.dump()},
      {{{"ip", "h"}, {"name", " 我的 服务器 "}}, json{{"ip", "h"}, {"name", " 我的 服务器 "}}.dump()},
  };
  for (const auto& c : cases) {
    // The log grows across rows, so each row is judged by how much it adds.
    const auto before = bridge.requests().size();
    auto answer = call("game_bridge_add_server", c.args);
    const auto log = bridge.requests();
    if (c.sent) {
      EXPECT_EQ(text(answer), R"({"ok":true})") << c.args.dump();
      // Guards the reads of the last entry, which would otherwise inspect an earlier row's
      // request.
      ASSERT_EQ(log.size(), before + 1) << c.args.dump();
      EXPECT_EQ(log.back().body, *c.sent);
      EXPECT_EQ(log.back().method, "POST");
    } else {
      EXPECT_EQ(text(answer), "error: " + c.error) << c.args.dump();
      EXPECT_EQ(log.size(), before) << "nothing is sent for a refused request";
    }
  }
}

TEST_F(BridgeCommands, ACatchAllConnectToLeavesTheBridgeReachedDirectly) {
  // Everything else of this process would go to a closed port.
  const auto saved = net::process_net_overrides();
  // Sets the process-wide overrides, and the next line those of the application state, so a
  // success shows that neither reaches the bridge client.
  net::set_process_net_overrides({{"::127.0.0.1:1"}, ""});
  f.state->net_overrides.connect_to = {"::127.0.0.1:1"};
  auto answer = call("game_bridge_health");
  // Restored before the check, because the setting is process-wide and would otherwise leak into
  // later tests.
  net::set_process_net_overrides(saved);
  EXPECT_EQ(text(answer), R"({"ok":true,"b":1,"a":2})") << "the mod's keys keep their order";
}

}  // namespace
}  // namespace quendari::multiplayer
