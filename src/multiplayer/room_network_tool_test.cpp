// A LAN world hosted through the outside tool, started through the
// dispatcher inside a network namespace of the test's own: the world is
// announced by the test, the stand-in tool is installed from a fake code
// host and opens the room the script says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/digest_hex.hpp"
#include "multiplayer/direct_code.hpp"
#include "multiplayer/join_tool.hpp"
#include "multiplayer/lan_check.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_network.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "multiplayer/tool_test_support.hpp"
#include "multiplayer/tool_control.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/fake_bridge.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/network_namespace.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kHostToolCodeHost = "code.tool.example";
constexpr const char* kHostToolExe = "terracotta-0.4.2-linux-x86_64";
constexpr const char* kHostToolPath = "/releases/download/v0.4.2/pkg.tar.gz";
// The last digit matters: the same text ending in 1 is used further down as a room that fails its
// check.
constexpr const char* kHostToolRoom = "U/7000-0000-0000-0000";

// The game's LAN-world announcement for `port`, every 50 ms until dropped.
class HostWorldAnnouncer {
 public:
  // The thread starts while the object is being constructed, so what it reads must already be
  // initialised; see the order of the fields.
  explicit HostWorldAnnouncer(std::uint16_t port)
      : thread_([this, port] {
          const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(kLanWorldPort);
          ::inet_pton(AF_INET, kIpv4LanGroup, &to.sin_addr);
          // For port 25565 the datagram reads "[MOTD]单人世界[/MOTD][AD]25565[/AD]".
          const std::string text = "[MOTD]单人世界[/MOTD][AD]" + std::to_string(port) + "[/AD]";
          // The flag is looked at once per round, so dropping the announcer can take about 50 ms.
          while (!stop_) {
            ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(50ms);
          }
          ::close(fd);
        }) {}
  ~HostWorldAnnouncer() {
    stop_ = true;
    // The thread uses stop_ through this, so it must have ended before the fields go away;
    // destroying a thread that is still joinable would also terminate the program.
    thread_.join();
  }

 private:
  // Declared before thread_ because fields are initialised in this order, and the thread reads the
  // flag as soon as it runs.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Holds the fake code host, game and bridge for one hosted room. Outside the namespace SetUp
// returns early and leaves the server empty and no instance listed, so each test has to call
// rerun_inside first and return when it says true.
class ToolHostNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!quendari::fakes::inside_network_namespace()) return;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    server.emplace(quendari::fakes::FakeServer::Options{.hosts = {kHostToolCodeHost}});
    testing::serve_and_pin_standin_tool(*server, kHostToolCodeHost, kHostToolPath, kHostToolExe,
                                        quendari::fakes::read_file(QUENDARI_FAKE_TERRACOTTA));

    // Gives the instance an installed version on disk whose id matches the instance's version.
    fs::create_directories(bridge.game_dir() / "versions" / "1.20.1");
    quendari::fakes::write_file(bridge.game_dir() / "versions/1.20.1/1.20.1.json",
                                R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main","libraries":[]})");
    state::Instance instance;
    instance.id = "world";
    instance.name = "世界";
    instance.version = "1.20.1";
    instance.loader = "vanilla";
    instance.game_dir = bridge.game_dir().string();
    (*f.state->config.lock())->instances.push_back(instance);
    f.state->data_dir = data.path() / "data";
    fs::create_directories(f.state->data_dir);
    f.state->net_overrides = server->overrides();
    f.state->timeouts.game_port_check = 2s;
    bridge.write_bridge_file("{\"port\":" + std::to_string(bridge.port()) + "}");
    // The bridge reports the echo game's port as the opened LAN port. The tests announce that same
    // port, as an announcement for another one would not count as the selected world.
    bridge.answer("/v1/lan/open", {.body = "{\"port\":" + std::to_string(game.port()) + "}"});
    // Short waits keep the failing cases quick. With an announcement every 50 ms, the 600 ms LAN
    // check spans about twelve of them, and a tool that never opens its room is polled about ten
    // times in 500 ms.
    auto& waits = f.state->timeouts;
    waits.tool_lan_check = 600ms;
    waits.tool_lan_round = 50ms;
    waits.tool_lan_age = 2s;
    waits.tool_host_wait = 500ms;
    waits.tool_host_poll = 50ms;
    waits.tool_watch_interval = 200ms;
    waits.tool_watch_check = 50ms;
    waits.tool_stop = 2s;
  }
  // Outside the namespace a test runs itself again inside one, and says so.
  bool rerun_inside() {
    if (quendari::fakes::inside_network_namespace()) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter is the full test name, for example
    // "ToolHostNamespace.TheToolsRoomBecomesTheCode". The inner run's failures reach this process
    // only as a non-zero exit code, which fails the test here.
    EXPECT_EQ(quendari::fakes::rerun_in_network_namespace(std::string(info->test_suite_name()) + "." + info->name()), 0);
    return true;
  }
  void TearDown() override {
    // The pinned release and the environment variable belong to the whole process, so they are
    // reset here or they would carry over into the next test.
    set_pinned_terracotta_release(std::nullopt);
    ::unsetenv("QUENDARI_FAKE_TOOL_SCRIPT");
  }

  void tool_answers(const json& after_scanning) {
    quendari::fakes::write_file(data.path() / "script.json", json{{"after_scanning", after_scanning}}.dump());
    ::setenv("QUENDARI_FAKE_TOOL_SCRIPT", (data.path() / "script.json").c_str(), 1);
  }
  // Starts the room; its job's last progress event.
  std::pair<std::string, nlohmann::ordered_json> host_room() {
    // Port 0 leaves the port open in the request; the bridge's answer supplies it.
    const json request = {{"instance", "world"}, {"mode", "world"},     {"network", "terracotta"},
                          {"port", 0},           {"max_players", 8},    {"memory_mb", 0},
                          {"address", nullptr},  {"accept_eula", false}, {"offline_identity", false}};
    auto job = f.call("multiplayer_start", {{"request", request}});
    EXPECT_TRUE(job) << job.error();
    if (!job) return {};
    const std::string id = job->get<std::string>();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      // The events are read from the start each round and may include those of earlier rooms, so
      // the id has to match as well as the done flag.
      for (const auto& [name, payload] : f.app->events())
        if (name == "job-progress" && payload["id"] == id && payload["done"] == true) return {id, payload};
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the room's job did not end";
    return {id, nullptr};
  }
  // Gives nothing both when the command fails and when the id is not in the list.
  std::optional<nlohmann::ordered_json> listed(const std::string& id) {
    auto list = f.call("multiplayer_sessions");
    if (!list) return std::nullopt;
    for (const auto& session : *list)
      if (session["id"] == id) return session;
    return std::nullopt;
  }
  bool no_host_tool_runs() {
    // With the error code, a runtime folder that does not exist yields no entries instead of
    // throwing, so a tool that was never started counts as not running.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(f.state->data_dir / "components/terracotta/runtime", ec)) {
      const auto self = entry.path() / "fake-tool.json";
      if (!fs::exists(self)) continue;
      const int pid = json::parse(quendari::fakes::read_file(self))["pid"];
      // Signal 0 delivers nothing; it only reports whether a process with that pid can be
      // signalled.
      if (::kill(pid, 0) == 0) return false;
    }
    return true;
  }
  template <class Check>
  bool host_eventually(Check check, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (check()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One last look after the limit, so a condition that came true during the final sleep still
    // counts.
    return check();
  }

  // Fields are destroyed in reverse order: the command fixture goes before the bridge, game,
  // server and folders that its state refers to.
  quendari::fakes::TempDir data;
  quendari::fakes::TempDir tmp;
  std::optional<quendari::fakes::FakeServer> server;
  quendari::fakes::EchoGame game;
  quendari::fakes::FakeBridge bridge;
  quendari::fakes::CommandFixture f;
  // Taken from f, so it has to be declared after it.
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
};

TEST_F(ToolHostNamespace, TheToolsRoomBecomesTheCode) {
  if (rerun_inside()) return;
  // A room that opens may be slow to come up on a busy machine: only the
  // failures wait briefly.
  f.state->timeouts.tool_host_wait = 20s;
  HostWorldAnnouncer world(game.port());
  // Beginning with "host-starting" sends open_tool_network through its waiting branch before the
  // room appears.
  tool_answers({{{"state", "host-starting"}}, {{"state", "host-ok"}, {"room", kHostToolRoom}}});
  // The expiry is set somewhere during the job, so it is checked against a range: not before this
  // moment plus the lifetime, and not after the time of the check plus the lifetime.
  const auto before = unix_secs_now();
  const auto [id, end] = host_room();
  ASSERT_EQ(end["error"], nullptr) << end.dump();
  const auto session = listed(id);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)["network"], "terracotta");
  EXPECT_EQ((*session)["status"], "running");
  EXPECT_EQ((*session)["address"], "127.0.0.1:" + std::to_string(game.port()));

  const std::string code = (*session)["code"];
  ASSERT_TRUE(code.starts_with("TVT1-")) << code;
  // Unpadded base64url uses "-" and "_" where plain base64 has "+" and "/", and leaves out the "="
  // at the end.
  EXPECT_EQ(code.find_first_of("+/="), std::string::npos) << code;
  // The five characters skipped are "TVT1-".
  const auto payload = base64url_decode_unpadded(std::string_view(code).substr(5));
  ASSERT_TRUE(payload);
  const auto expires = (*session)["expires"].get<std::uint64_t>();
  EXPECT_GE(expires, before + kRoomCodeLifetime);
  EXPECT_LE(expires, unix_secs_now() + kRoomCodeLifetime);
  // Compared as text, which fixes the key order and the absence of spaces as well as the values.
  EXPECT_EQ(*payload, R"({"v":1,"room":")" + std::string(kHostToolRoom) + R"(","expires":)" + std::to_string(expires) +
                          R"(,"version":"1.20.1"})");
  EXPECT_EQ(encode_direct_invite(kHostToolRoom, "1.20.1", expires).value_or(""), code) << "same input, same text";

  std::vector<std::string> progress;
  // Keeps only this job's messages, in the order they were sent. The two host messages are spelled
  // out because their constants are private to the source file that sends them.
  for (const auto& [name, event] : f.app->events())
    if (name == kPeerProgressEvent && event["job"] == id) progress.push_back(event["message"]);
  EXPECT_EQ(progress, (std::vector<std::string>{"正在确认唯一的局域网世界广播…", kJoinToolProgressInstall,
                                                "正在建立增强直连入口，不使用数据中继…"}));
  // A tool must still be alive here, although the job that started it has ended.
  EXPECT_FALSE(no_host_tool_runs()) << "the watcher keeps the tool";
}

TEST_F(ToolHostNamespace, AWorldNoLongerAnnouncedEndsTheRoom) {
  if (rerun_inside()) return;
  // A room that opens may be slow to come up on a busy machine: only the
  // failures wait briefly.
  f.state->timeouts.tool_host_wait = 20s;
  std::string id;
  {
    // The announcer lives only in this block; its closing brace is what makes the world fall
    // silent.
    HostWorldAnnouncer world(game.port());
    tool_answers({{{"state", "host-ok"}, {"room", kHostToolRoom}}});
    auto [started, end] = host_room();
    ASSERT_EQ(end["error"], nullptr) << end.dump();
    // Copied out because the bindings end with the block, and the room is looked up again after
    // it.
    id = started;
    // Longer than the 200 ms watch interval, so the watcher has had time for a check while the
    // world was still announced.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ((*listed(id))["status"], "running") << "announced, the room stays";
  }
  // The watcher notices the silence only after a while, so the status is polled, for up to the
  // default 10 seconds.
  EXPECT_TRUE(host_eventually([&] { return (*listed(id))["status"] == "disconnected"; }));
  // The same message as when the world is not heard at the start.
  EXPECT_EQ((*listed(id))["error"], kLanSelectedNotHeard);
  EXPECT_TRUE(host_eventually([&] { return no_host_tool_runs(); })) << "the tool ended with the room";
}

TEST_F(ToolHostNamespace, ToolStatesThatOpenNoRoom) {
  if (rerun_inside()) return;
  struct Case {
    const char* name;
    json states;
    bool announced;
    std::string error;
  };
  // These run with the 500 ms host wait from SetUp, so the two rows that never leave a waiting
  // state time out quickly. The last row's script would open a room, but the LAN check comes first
  // and fails before the tool is asked for one.
  const std::vector<Case> cases = {
      {"starting past the wait", {{{"state", "host-starting"}}}, true, kHostToolTimedOut},
      {"scanning past the wait", {{{"state", "host-scanning"}}}, true, kHostToolTimedOut},
      {"ok without a room", {{{"state", "host-ok"}}}, true, kHostToolNoRoom},
      {"ok with a room that fails its check", {{{"state", "host-ok"}, {"room", "U/7000-0000-0000-0001"}}}, true,
       "陶瓦房间码校验失败，请重新复制。"},
      {"waiting", {{{"state", "waiting"}}}, true, kHostToolUnexpectedState},
      {"an exception", {{{"state", "exception"}, {"type", 4}}}, true, exception_text(json{{"type", 4}})},
      {"the world not announced", {{{"state", "host-ok"}, {"room", kHostToolRoom}}}, false, kLanSelectedNotHeard},
  };
  for (const auto& c : cases) {
    // Built only for the cases that announce, and dropped at the end of each turn so that its
    // packets do not reach the next case's check.
    std::optional<HostWorldAnnouncer> world;
    if (c.announced) world.emplace(game.port());
    tool_answers(c.states);
    const auto [id, end] = host_room();
    EXPECT_EQ(end["error"], c.error) << c.name;
    const auto session = listed(id);
    ASSERT_TRUE(session) << c.name;
    // A room that failed to open stays in the list with its status instead of vanishing.
    EXPECT_EQ((*session)["status"], "network-error") << c.name;
    // Waiting for the tool to end keeps one case's process from being mistaken for the next one's.
    // The rooms are then cleared so the next case starts with an empty list.
    EXPECT_TRUE(host_eventually([&] { return no_host_tool_runs(); })) << c.name;
    (*mp->rooms.lock())->clear();
  }
}

}  // namespace
}  // namespace quendari::multiplayer
