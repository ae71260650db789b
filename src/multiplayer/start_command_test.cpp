// multiplayer_start through the dispatcher: the checks in their order, then
// world-mode rooms through the companion mod's bridge and the network setup,
// every end of the job leaving the instance free again.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "multiplayer/invite_code.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_fakes.hpp"
#include "multiplayer/room_network.hpp"
#include "multiplayer/room_registry.hpp"
#include "multiplayer/room_task.hpp"
#include "state/jobs.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/fake_bridge.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// A world-mode request that passes the checks as it stands, so a test changes only the keys it is
// about. Port 0 means that no port is given and p2p_method is left to its default.
json start_request_for(const std::string& instance) {
  return json{{"instance", instance}, {"mode", "world"}, {"network", "direct"}, {"port", 0},
              {"max_players", 8},     {"memory_mb", 0},  {"address", "play.example.org"},
              {"accept_eula", false}, {"offline_identity", false}};
}

// Two instances are set up: "vanilla" lives in the fake bridge's own game directory, so a bridge
// file written there belongs to it, while "modded" has a directory without one. The members are
// built in order, and `mp` is taken from `f.app`, so `f` has to stay declared before it.
class MultiplayerStart : public ::testing::Test {
 protected:
  MultiplayerStart() {
    f.state->timeouts.game_port_check = 2s;
    add_start_instance("vanilla", "vanilla", bridge.game_dir());
    add_start_instance("modded", "fabric", dir.path() / "modded");
  }
  // Writes a minimal version file next to the config entry, so the instance exists both on disk
  // and in the state that the command looks it up in.
  void add_start_instance(const std::string& id, const std::string& loader, const fs::path& game_dir) {
    fs::create_directories(game_dir / "versions" / "1.20.1");
    std::ofstream(game_dir / "versions" / "1.20.1" / "1.20.1.json")
        << R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main","libraries":[]})";
    state::Instance instance;
    instance.id = id;
    instance.name = id;
    instance.version = "1.20.1";
    instance.loader = loader;
    instance.game_dir = game_dir.string();
    (**f.state->config.lock()).instances.push_back(instance);
  }
  Result<ordered_json> start(const json& request) { return f.call("multiplayer_start", {{"request", request}}); }
  // The job's last progress event once it is done.
  std::optional<ordered_json> job_end(const std::string& id, std::chrono::milliseconds limit = 10s) {
    // Polls, because the job runs on after the command has answered. An empty result means that
    // the limit passed without a "done" event for this id, so callers assert on it before reading
    // the payload.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& [name, payload] : f.app->events())
        if (name == "job-progress" && payload["id"] == id && payload["done"] == true) return payload;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  // The runner lets go of the cancel flag and the instance just after the
  // job's last event, so this waits a while for both.
  bool instance_free() {
    // 500 rounds of 10 ms give the runner about five seconds. The inner block drops the lock
    // before each sleep; holding it would keep the runner from removing the very entry this waits
    // for.
    for (int i = 0; i < 500; ++i) {
      {
        auto preparing = mp->preparing.lock();
        if ((*preparing)->empty() && f.state->cancel_flags.lock().value()->empty()) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Returns a copy of the session, so the caller can read it after the lock is gone. Empty when no
  // room has this id.
  std::optional<MultiplayerSession> room(const std::string& id) {
    auto rooms = mp->rooms.lock();
    auto it = (*rooms)->find(id);
    if (it == (*rooms)->end()) return std::nullopt;
    return it->second.session;
  }

  quendari::fakes::CommandFixture f;
  quendari::fakes::TempDir dir;
  quendari::fakes::FakeBridge bridge;
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
};

// Each case breaks a valid request and expects the text of the first check that fails. The order
// shows where two faults meet: "tool with a server" also lacks the EULA consent, yet the tool's
// message is the one returned.
TEST_F(MultiplayerStart, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* what;
    json changes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown instance", {{"instance", "nope"}}, "找不到这个实例，请刷新列表。"},
      {"no players", {{"max_players", 0}}, "联机方式、网络或人数无效，最多 20 人"},
      {"too many players", {{"max_players", 21}}, "联机方式、网络或人数无效，最多 20 人"},
      {"unknown mode", {{"mode", "lan"}}, "联机方式、网络或人数无效，最多 20 人"},
      {"unknown network", {{"network", "vpn"}}, "联机方式、网络或人数无效，最多 20 人"},
      {"memory", {{"memory_mb", 100}}, "内存须为 0（自动）或 512–32768 MB。"},
      {"p2p method", {{"network", "p2p"}, {"p2p_method", "stun"}}, "请选择有效的点对点连接方式"},
      {"tool with a server", {{"network", "terracotta"}, {"mode", "server"}},
       "增强直连当前只支持已开放到局域网的世界。独立服务端请使用原有点对点、手动直连或中继。"},
      {"no EULA", {{"mode", "server"}, {"world", "w"}}, "请先阅读并同意 Minecraft EULA"},
      {"modded server", {{"mode", "server"}, {"instance", "modded"}, {"accept_eula", true}, {"world", "w"}},
       "独立开服当前支持原版实例；带模组实例请使用世界联机，避免以原版服务端加载模组存档。"},
      {"no world", {{"mode", "server"}, {"accept_eula", true}, {"world", ""}}, "请选择存档"},
      {"address with @", {{"address", "a@b"}}, "请填写好友能够访问的 IPv4、IPv6 或域名"},
      {"address with a space", {{"address", "a b"}}, "请填写好友能够访问的 IPv4、IPv6 或域名"},
      {"address of 254 bytes", {{"address", std::string(254, 'a')}}, "请填写好友能够访问的 IPv4、IPv6 或域名"},
  };
  for (const auto& c : cases) {
    auto request = start_request_for("vanilla");
    // Overlays the case's keys on the base request; keys that the case does not name keep their
    // valid values.
    request.update(c.changes);
    auto answer = start(request);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), c.message) << c.what;
  }
  // Looked at once after all the cases: a single refusal that kept its reservation or cancel flag
  // would make this fail.
  EXPECT_TRUE(instance_free());
  EXPECT_TRUE(f.app->events().empty()) << "no job was started";

  // The longest address that passes, one byte under the refused case above. The job only has to
  // end, whether or not the room comes up, so its error is not looked at.
  auto request = start_request_for("vanilla");
  request["address"] = std::string(253, 'a');
  request["port"] = 1;
  auto long_address = start(request);
  ASSERT_TRUE(long_address) << "253 bytes pass";
  EXPECT_TRUE(job_end(long_address->get<std::string>()));
  auto tool = start_request_for("vanilla");
  tool["network"] = "terracotta";
  tool["p2p_method"] = "stun";
  auto passed = start(tool);
  ASSERT_TRUE(passed) << "the method is checked for p2p only";
  EXPECT_TRUE(job_end(passed->get<std::string>()));
}

TEST_F(MultiplayerStart, UnstoppedServerRoomAndQuickSecondStart) {
  // The stop sender is what marks the room as having a server to stop. The refused request asks
  // for world mode, which shows that such a room blocks every mode of start on its instance.
  auto server_room = fakes::fake_room("vanilla", "running", 0, "server");
  auto [stop_sender, stop_receiver] = runtime::make_one_shot();
  server_room.server_stop = std::move(stop_sender);
  ASSERT_TRUE(insert_room(*mp, "server-room", std::move(server_room)));
  auto refused = start(start_request_for("vanilla"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "这个实例已有独立服务端，请先停止房间。");
  (**mp->rooms.lock()).erase("server-room");

  // The second's delay before the bridge answers keeps the first start preparing while the second
  // one is made. Without it the first might be over already and the second accepted.
  bridge.answer("/v1/lan/open", {.body = R"({"port":1})", .delay_before_head = 1s});
  auto first = start(start_request_for("vanilla"));
  ASSERT_TRUE(first);
  auto second = start(start_request_for("vanilla"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "这个实例正在准备联机，请等待当前任务结束");
  EXPECT_TRUE(job_end(first->get<std::string>()));
  EXPECT_TRUE(instance_free());
}

// Covers both sources of the game's port, the bridge's answer and the request, and the ways each
// can fall short. The cases run one after another on the same instance, so each must leave it free
// for the next.
TEST_F(MultiplayerStart, WorldModeThroughTheBridge) {
  quendari::fakes::EchoGame game;
  struct Case {
    const char* what;
    std::string answer;  // the bridge's body; empty: no bridge file
    std::uint16_t port;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"port only", "{\"port\":" + std::to_string(game.port()) + "}", 0, std::nullopt},
      {"refused", R"({"ok":false})", 0, "模组无法开放局域网：请先进入单人世界"},
      {"refused with a reason", R"({"ok":false,"error":"没有世界"})", 0, "模组无法开放局域网：没有世界"},
      {"port 0", R"({"ok":true,"port":0})", 0, "模组未返回有效的局域网端口，请在游戏中进入单人世界"},
      {"no bridge, port given", "", game.port(), std::nullopt},
      {"no bridge, no port", "", 0,
       "模组桥未就绪，请确认已加载 Tolvaren_game 且游戏已启动。；不支持模组桥时，请在游戏中开放到局域网并填写实际端口。"},
  };
  for (const auto& c : cases) {
    // Without the file the start has no bridge to ask and falls back on the port in the request;
    // with neither, the error names both ways out. The file is written anew for each case that has
    // an answer.
    if (c.answer.empty()) fs::remove(bridge.game_dir() / "tolvaren-bridge.json");
    else {
      bridge.write_bridge_file("{\"port\":" + std::to_string(bridge.port()) + "}");
      bridge.answer("/v1/lan/open", {.body = c.answer});
    }
    auto request = start_request_for("vanilla");
    request["port"] = c.port;
    auto job = start(request);
    ASSERT_TRUE(job) << c.what << ": " << job.error();
    const auto id = job->get<std::string>();
    auto end = job_end(id);
    ASSERT_TRUE(end) << c.what;
    if (c.error) {
      EXPECT_EQ((*end)["error"], *c.error) << c.what;
      EXPECT_EQ((*end)["label"], "联机未完成") << c.what;
    } else {
      EXPECT_EQ((*end)["error"], nullptr) << c.what;
      EXPECT_EQ((*end)["label"], "联机房间已就绪") << c.what;
      auto record = room(id);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->status, "running");
      // The port is the game's in both successful cases. In "port only" the request says 0, so the
      // number can only have come from the bridge's body.
      EXPECT_EQ(record->address, "play.example.org:" + std::to_string(game.port()));
      auto invite = parse_invite(record->code, unix_secs_now());
      ASSERT_TRUE(invite) << invite.error();
      // The invite's mode is the request's network, "direct", and not its mode, "world".
      EXPECT_EQ(invite->mode, "direct");
      EXPECT_EQ(invite->host, "play.example.org");
      EXPECT_EQ(invite->version, "1.20.1");
    }
    // A finished job must not leave a step shown as still in progress, on success or on failure.
    for (const auto& step : (*end)["steps"]) EXPECT_NE(step["status"], "running") << c.what;
    EXPECT_TRUE(instance_free()) << c.what;
  }
  int sessions = 0;
  for (const auto& [name, payload] : f.app->events()) sessions += name == "multiplayer-session";
  // Of the six cases, "port only" and "no bridge, port given" succeed, hence two events.
  EXPECT_EQ(sessions, 2) << "once per start that succeeded";
}

// Calls the task directly, repeating the command's own steps in their order: reserve, add the
// flag, register the job, start. Going through the command would leave a race between the cancel
// and the task; here the flag is set before the task exists.
TEST_F(MultiplayerStart, ACancelBeforeTheBridgeEndsTheStart) {
  bridge.write_bridge_file("{\"port\":" + std::to_string(bridge.port()) + "}");
  bridge.answer("/v1/lan/open", {.body = R"({"port":25565})"});
  // What the command leaves for the session task, with the job already cancelled.
  auto request = read_start_request(start_request_for("vanilla"));
  ASSERT_TRUE(request) << request.error();
  const std::string job_id = "8f9b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d";
  ASSERT_TRUE(insert_preparing(*mp, "vanilla"));
  auto cancel = state::add_cancel_flag(*f.state, job_id);
  ASSERT_TRUE(cancel);
  state::register_job(*f.state, job_id, {kStepComponents, kStepGamePort, kStepNetwork});
  (*cancel)->store(true);
  start_room_task(*f.app, f.state, mp, *request, job_id, *cancel);

  auto end = job_end(job_id);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["label"], "联机未完成");
  EXPECT_EQ((*end)["error"], "已取消联机");
  ASSERT_EQ((*end)["steps"].size(), 3u);
  // The cancel is noticed in the first step, which takes the failure, and the later ones stay
  // untouched.
  EXPECT_EQ((*end)["steps"][0]["status"], "failed");
  EXPECT_EQ((*end)["steps"][1]["status"], "pending") << "the bridge step never began";
  // The bridge had a usable answer ready, so an empty list shows that it was never asked, not that
  // it was asked and failed.
  EXPECT_TRUE(bridge.requests().empty());
  EXPECT_FALSE(room(job_id));
  EXPECT_TRUE(instance_free());
}

// Unlike a cancelled start, one that gets as far as the network keeps its room, with the job's
// error text copied into the record. The bridge answers 404 here, so the port from the request is
// the one tried.
TEST_F(MultiplayerStart, NetworkFailureLeavesTheRoomListed) {
  auto request = start_request_for("vanilla");
  request["port"] = 1;  // nothing listens there
  bridge.answer("/v1/lan/open", {.status = 404});
  auto job = start(request);
  ASSERT_TRUE(job);
  auto end = job_end(job->get<std::string>());
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["error"], "本机游戏端口不可连接，请确认服务端或局域网世界已启动");
  auto record = room(job->get<std::string>());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, "network-error");
  EXPECT_EQ(record->error, "本机游戏端口不可连接，请确认服务端或局域网世界已启动");
}

// An IPv6 host has colons of its own, so it needs brackets to set the port apart; a domain name
// goes in unchanged.
TEST(DirectRoomAddress, BracketsForColons) {
  EXPECT_EQ(direct_room_address("2001:db8::5", 25565), "[2001:db8::5]:25565");
  EXPECT_EQ(direct_room_address("play.example.org", 25565), "play.example.org:25565");
}

}  // namespace
}  // namespace quendari::multiplayer
