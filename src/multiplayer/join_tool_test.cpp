// Joining a room of the outside tool through the dispatcher: the stand-in
// tool is installed from a fake code host, joins, and reports its entry.
#include "multiplayer/join_tool.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/digest_hex.hpp"
#include "multiplayer/direct_code.hpp"
#include "multiplayer/join_room.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "multiplayer/tool_test_support.hpp"
#include "multiplayer/tool_control.hpp"
#include "multiplayer/tool_install.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kJoinToolHost = "code.tool.example";
constexpr const char* kJoinToolExe = "terracotta-0.4.2-linux-x86_64";
constexpr const char* kJoinToolPath = "/releases/download/v0.4.2/pkg.tar.gz";
constexpr const char* kJoinToolRoom = "U/ABCD-EFGH-1JKL-MN05";

// Signal 0 delivers nothing and only asks whether the process exists. The guard matters because
// kill treats 0 and negative numbers as process groups.
bool join_tool_alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class JoinToolRoom : public ::testing::Test {
 protected:
  JoinToolRoom() : server(quendari::fakes::FakeServer::Options{.hosts = {kJoinToolHost}}) {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    testing::serve_and_pin_standin_tool(server, kJoinToolHost, kJoinToolPath, kJoinToolExe,
                                        quendari::fakes::read_file(QUENDARI_FAKE_TERRACOTTA));

    state::Instance instance;
    instance.id = "inst";
    instance.name = "好友";
    instance.version = "1.20.1";
    instance.game_dir = (data.path() / "game").string();
    (*f.state->config.lock())->instances.push_back(instance);
    quendari::fakes::write_file(data.path() / "game/versions/1.20.1/1.20.1.json",
                                R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main"})");
    f.state->data_dir = data.path() / "data";
    fs::create_directories(f.state->data_dir);
    f.state->net_overrides = server.overrides();
    // Long enough for an install and a slow machine; the timeout case shortens it for itself.
    f.state->timeouts.tool_join_wait = 20s;
    f.state->timeouts.tool_stop = 2s;
  }
  // The pinned release and the environment variable belong to the whole process and would carry
  // over into the next test.
  ~JoinToolRoom() override {
    set_pinned_terracotta_release(std::nullopt);
    ::unsetenv("QUENDARI_FAKE_TOOL_SCRIPT");
  }
  // Writes the states the tool reports once it was asked to join. The tool finds the script
  // through its environment, so this must be called before the join that starts it.
  void tool_answers(const json& after_guesting) {
    quendari::fakes::write_file(data.path() / "script.json", json{{"after_guesting", after_guesting}}.dump());
    ::setenv("QUENDARI_FAKE_TOOL_SCRIPT", (data.path() / "script.json").c_str(), 1);
  }
  Result<nlohmann::ordered_json> join(const std::string& code) {
    return f.call("multiplayer_join", {{"id", "inst"}, {"code", code}});
  }
  std::string code_for(std::uint64_t expires) {
    return *encode_direct_invite(kJoinToolRoom, "1.20.1", expires);
  }
  // Every stand-in tool started so far, by pid.
  std::vector<int> tool_pids() {
    std::vector<int> pids;
    // With an error code, a runtime directory that does not exist yet gives an empty list instead
    // of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(f.state->data_dir / "components/terracotta/runtime", ec)) {
      const auto self = entry.path() / "fake-tool.json";
      // A session directory without this file is passed over: its tool has not written its pid
      // yet.
      if (fs::exists(self)) pids.push_back(json::parse(quendari::fakes::read_file(self))["pid"]);
    }
    return pids;
  }
  // Also true when no tool was ever started, so a test that needs one running checks tool_pids()
  // first.
  bool no_tool_runs() {
    for (int pid : tool_pids())
      if (join_tool_alive(pid)) return false;
    return true;
  }
  static std::string text(const Result<nlohmann::ordered_json>& got) { return got ? got->dump() : got.error(); }

  quendari::fakes::TempDir data;
  quendari::fakes::TempDir tmp;
  quendari::fakes::FakeServer server;
  quendari::fakes::CommandFixture f;
};

TEST_F(JoinToolRoom, GuestOkGivesTheToolsEntry) {
  // Plays the local entry the tool would open; the join's probe connects to it.
  quendari::fakes::EchoGame entry;
  const std::string url = "127.0.0.1:" + std::to_string(entry.port());
  tool_answers({{{"state", "guest-starting"}}, {{"state", "guest-ok"}, {"url", url}}});
  const auto expires = unix_secs_now() + 600;
  // The line break and the space around the code must be trimmed before it is decoded.
  auto answer = join("\n" + code_for(expires) + " ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["address"], url);
  EXPECT_EQ((*answer)["session"]["network"], "terracotta");
  EXPECT_EQ((*answer)["session"]["expires"], expires);
  EXPECT_EQ((*answer)["session"]["status"], "running");
  EXPECT_GE(entry.connections(), 1) << "the entry was tested";
  std::vector<std::string> progress;
  for (const auto& [name, payload] : f.app->events())
    if (name == kPeerProgressEvent) progress.push_back(payload["message"]);
  EXPECT_EQ(progress, (std::vector<std::string>{kJoinToolProgressInstall, kJoinToolProgressPunch}));
  ASSERT_EQ(tool_pids().size(), 1u);
  EXPECT_TRUE(join_tool_alive(tool_pids()[0])) << "the watcher keeps the tool";

  auto mp = f.app->state<Multiplayer>();
  {
    // The lock lasts for this block only and is released before the wait for the tool's end.
    auto rooms = mp->rooms.lock();
    ASSERT_TRUE(rooms);
    ASSERT_EQ((*rooms)->size(), 1u);
    EXPECT_TRUE((*rooms)->begin()->second.terracotta);
    (*rooms)->clear();  // dropping the handle tells the watcher to stop
  }
  // The watcher stops the tool on its own time, so the end is polled for rather than expected at
  // once.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!no_tool_runs() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(no_tool_runs());
}

// A pasted room code carries no expiry, so the join sets one: 8 x 3,600 = 28,800 seconds from now.
// The clock may tick during the join, so the result is held between a reading before and one
// after.
TEST_F(JoinToolRoom, APastedCodeIsGivenEightHours) {
  quendari::fakes::EchoGame entry;
  tool_answers({{{"state", "guest-ok"}, {"url", "127.0.0.1:" + std::to_string(entry.port())}}});
  const auto before = unix_secs_now();
  auto answer = join("u/abcd-efgh-ijkl-mno5");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_GE((*answer)["session"]["expires"].get<std::uint64_t>(), before + 28'800);
  EXPECT_LE((*answer)["session"]["expires"].get<std::uint64_t>(), unix_secs_now() + 28'800);
}

TEST_F(JoinToolRoom, EntriesThatAreNotOurs) {
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:0", kJoinToolEntryNotLocal},
      {"192.168.1.2:25565", kJoinToolEntryNotLocal},
      {"[::1]:25565", kJoinToolEntryNotLocal},
      {"localhost:25565", kJoinToolEntryInvalid},
      {"127.0.0.1:" + std::to_string(quendari::fakes::EchoGame().port()), kJoinToolEntryRefused},
  };
  for (const auto& c : cases) {
    tool_answers({{{"state", "guest-ok"}, {"url", c.url}}});
    EXPECT_EQ(text(join(code_for(unix_secs_now() + 600))), c.error) << c.url;
    // Checked right after the answer without polling: a failed join has ended its tool by the time
    // it returns.
    EXPECT_TRUE(no_tool_runs()) << c.url;
  }
  tool_answers({{{"state", "guest-ok"}}});
  EXPECT_EQ(text(join(code_for(unix_secs_now() + 600))), kJoinToolNoEntry);
  tool_answers({{{"state", "host-ok"}}});
  EXPECT_EQ(text(join(code_for(unix_secs_now() + 600))), kJoinToolUnexpectedState);
  tool_answers({{{"state", "exception"}, {"type", 4}}});
  EXPECT_EQ(text(join(code_for(unix_secs_now() + 600))), exception_text(json{{"type", 4}}));
  // Shortened so the still-connecting state runs into the limit quickly. It comes last because it
  // stays in force for the rest of the test.
  f.state->timeouts.tool_join_wait = 600ms;
  tool_answers({{{"state", "guest-connecting"}}});
  EXPECT_EQ(text(join(code_for(unix_secs_now() + 600))), kJoinToolTimedOut);
  EXPECT_TRUE(no_tool_runs());
  EXPECT_TRUE(f.call("multiplayer_sessions")->empty());
}

TEST_F(JoinToolRoom, BareLoopbackMeansTheDefaultPort) {
  // Uses the real port 25565, since the bare address leaves no way to name another. Nobody calls
  // accept; the kernel completes connections into the listen queue, and that is enough for the
  // probe.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(25565);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
    ::close(listener);
    // A Minecraft server on the same machine may hold the port, which says nothing about the code,
    // so the test is skipped.
    GTEST_SKIP() << "port 25565 is in use on this machine";
  }
  tool_answers({{{"state", "guest-ok"}, {"url", "127.0.0.1"}}});
  auto answer = join(code_for(unix_secs_now() + 600));
  ::close(listener);
  ASSERT_TRUE(answer) << answer.error();
  // The default port is added only to a copy used for the probe.
  EXPECT_EQ((*answer)["address"], "127.0.0.1") << "listed as the tool gave it";
}

TEST_F(JoinToolRoom, CancelWhilePollingEndsTheTool) {
  tool_answers({{{"state", "guest-connecting"}}});
  quendari::fakes::Answers answers;
  quendari::fakes::dispatch_command(f.ctx(), "multiplayer_join", {{"id", "inst"}, {"code", code_for(unix_secs_now() + 600)}},
                                    answers.reply());
  // The pid file shows that the tool has been started, so the cancel comes after the install.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (tool_pids().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(tool_pids().size(), 1u);
  // Gives the join time to send its request and settle into polling.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(text(f.call("multiplayer_join", {{"id", "inst"}, {"code", code_for(unix_secs_now() + 600)}})),
            kJoinAlreadyRunning);
  EXPECT_EQ(text(f.call("multiplayer_cancel_join", {{"id", "inst"}})), "null");
  // Five seconds is well below the 20-second join limit, so an answer in time comes from the
  // cancel and not from the timeout.
  ASSERT_TRUE(answers.wait_for(1, 5s));
  // The tool path answers a cancel with its own text, not with the kJoinCancelled of the other
  // transports.
  EXPECT_EQ(text(answers.got[0]), kToolCancelled);
  EXPECT_TRUE(no_tool_runs());
}

}  // namespace
}  // namespace quendari::multiplayer
