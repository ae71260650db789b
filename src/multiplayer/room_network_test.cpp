// A hosted room's network setup through multiplayer_start: the relay room end
// to end, the p2p room through a loopback router and, in a network namespace
// of its own, through a public IPv6 address.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "multiplayer/invite_code.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/p2p_guest_entry.hpp"
#include "multiplayer/relay_client.hpp"
#include "multiplayer/room_network.hpp"
#include "net/net_overrides.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/fake_bridge.hpp"
#include "tests/fakes/fake_gateway.hpp"
#include "tests/fakes/fake_relay.hpp"
#include "tests/fakes/network_namespace.hpp"
#include "tests/fakes/tcp_peer.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

// One address of one interface. The family is read from the text: a colon, as in 2400::5, makes it
// IPv6. The index is the same for each entry, so two calls with "eth0" describe one interface with
// two addresses.
platform::InterfaceEntry network_iface(const std::string& name, const std::string& address) {
  platform::InterfaceEntry entry;
  entry.name = name;
  entry.address = address;
  entry.ipv4 = address.find(':') == std::string::npos;
  entry.index = 2;
  return entry;
}

// Runs room starts through the command against fakes: a bridge that answers the request to open
// the world to LAN, an echo server as the game port, and the Multiplayer state shared with the
// command, so that tests can change its probe.
class HostedNetwork : public ::testing::Test {
 protected:
  HostedNetwork() {
    const auto game_dir = bridge.game_dir();
    fs::create_directories(game_dir / "versions" / "1.20.1");
    std::ofstream(game_dir / "versions" / "1.20.1" / "1.20.1.json")
        << R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main","libraries":[]})";
    state::Instance instance;
    instance.id = "host";
    instance.name = "host";
    instance.version = "1.20.1";
    instance.loader = "vanilla";
    instance.game_dir = game_dir.string();
    (**f.state->config.lock()).instances.push_back(instance);
    // Opening the world to LAN reports the echo game's port; requests leave the port at 0, and the
    // room's address is expected to carry this one.
    bridge.answer("/v1/lan/open", {.body = "{\"port\":" + std::to_string(game.port()) + "}"});
  }
  // Starts a room and waits for its job: the room's record, or the job's error.
  Result<MultiplayerSession> host_room(const json& changes) {
    // Defaults for a p2p world room; update() replaces top-level keys, so a test names only what
    // differs.
    json request{{"instance", "host"}, {"mode", "world"},      {"network", "p2p"},     {"port", 0},
                 {"max_players", 4},   {"memory_mb", 0},       {"accept_eula", false}, {"offline_identity", false}};
    request.update(changes);
    auto job = f.call("multiplayer_start", {{"request", request}});
    // The prefix tells a request refused at once from a job that failed later.
    if (!job) return fail("refused: " + job.error());
    const auto id = job->get<std::string>();
    // 3000 rounds of 10 ms, so at least about 30 seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
      // Events pile up over the fixture's life, so the id must match too: a test that starts
      // several rooms would otherwise pick up an earlier job's end.
      for (const auto& [name, payload] : f.app->events())
        if (name == "job-progress" && payload["id"] == id && payload["done"] == true) {
          if (!payload["error"].is_null()) return fail(payload["error"].get<std::string>());
          // The room is stored under its job's id, and its record is copied out under the lock.
          auto rooms = mp->rooms.lock();
          return (*rooms)->at(id).session;
        }
      std::this_thread::sleep_for(10ms);
    }
    return fail("the job did not end");
  }

  // Declared first because mp below is taken from its app during construction.
  quendari::fakes::CommandFixture f;
  quendari::fakes::FakeBridge bridge;
  quendari::fakes::EchoGame game;
  std::shared_ptr<Multiplayer> mp = f.app->state<Multiplayer>();
};

TEST_F(HostedNetwork, RelayRoomEndToEnd) {
  const std::string url = build::relay_url;
  const auto relay_host = url.substr(6, url.find('/', 6) - 6);
  quendari::fakes::FakeRelay relay({.tls = true, .hosts = {relay_host}});
  // Connections to the built-in relay address now end at the fake.
  f.state->net_overrides = relay.overrides_for(url);
  auto room = host_room({{"network", "relay"}});
  ASSERT_TRUE(room) << room.error();
  EXPECT_EQ(room->status, "running");
  EXPECT_EQ(room->address, "127.0.0.1:" + std::to_string(game.port()));
  auto invite = parse_invite(room->code, unix_secs_now());
  ASSERT_TRUE(invite) << invite.error();
  EXPECT_EQ(invite->mode, "relay");
  EXPECT_EQ(invite->endpoint, url);
  EXPECT_EQ(invite->token.size(), 64u);
  int sessions = 0;
  // Adds one for each matching event; a finished start announces its session exactly once.
  for (const auto& [name, payload] : f.app->events()) sessions += name == "multiplayer-session";
  EXPECT_EQ(sessions, 1);

  // The guest side runs on a network thread of its own, so the bytes take the full way: player,
  // guest listener, relay, host task, echo game, and back.
  NetworkThread guest_network;
  auto listener = LoopbackListener::open();
  const auto port = listener->port();
  auto settings = relay_settings(f.state->net_overrides, f.state->timeouts, f.state->clock);
  auto guest = start_relay_guest(guest_network, std::move(*listener), *invite, make_active_flag(),
                                 std::make_shared<runtime::FifoSemaphore>(4), settings);
  quendari::fakes::TcpPeer player(port);
  ASSERT_TRUE(player.write_all("ping"));
  EXPECT_EQ(player.read_up_to(4, 10s), "ping") << "a guest through the relay reaches the game";
  guest.abort();
}

TEST_F(HostedNetwork, RelayLimitsAndReplies) {
  const std::string url = build::relay_url;
  quendari::fakes::FakeRelay relay({.tls = true, .hosts = {url.substr(6, url.find('/', 6) - 6)}});
  f.state->net_overrides = relay.overrides_for(url);
  struct Case {
    const char* what;
    unsigned players;
    const char* reply;  // the relay's answer to "create"; null: never asked
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no players", 0, nullptr, "端口或人数无效"},
      {"21 players", 21, nullptr, "端口或人数无效"},
      {"error with a message", 4, R"({"type":"error","message":"房间已满"})", "房间已满"},
      {"error without a message", 4, R"({"type":"error"})", "中继拒绝连接"},
      {"error whose message is no text", 4, R"({"type":"error","message":7})", "中继拒绝连接"},
      {"negative expiry", 4, R"({"type":"created","room":"r","token":"t","expires":-1})", "中继未返回有效期"},
      {"fractional expiry", 4, R"({"type":"created","room":"r","token":"t","expires":1.5})", "中继未返回有效期"},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    // The player-count cases script nothing: they must fail before a connection is made. Of the
    // seven cases five reach the relay.
    if (c.reply) {
      relay.script_reply({quendari::fakes::RelayReply::Kind::text, c.reply});
      ++asked;
    }
    // Positional, in the order the struct declares its fields; the last one, app, stays null as
    // the relay way does not use it.
    RoomNetworkInputs in{"1.20.1", std::nullopt, runtime::make_cancel_flag(), game.port(), "host", "job",
                         "relay", c.players, "auto", runtime::WatchReceiver(), unix_secs_now() + 28'800};
    auto opened = open_room_network(*mp, *f.state, in);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error(), c.message) << c.what;
  }
  EXPECT_EQ(relay.upgrade_header_names().size(), asked) << "a bad player count never reaches the relay";
}

// A spawned launcher gets its test map from the environment only: the host's
// relay connection must follow it as a join's does.
TEST_F(HostedNetwork, RelayRoomFollowsTheProcessConnectMap) {
  const std::string url = build::relay_url;
  const auto relay_host = url.substr(6, url.find('/', 6) - 6);
  quendari::fakes::FakeRelay relay({.tls = true, .hosts = {relay_host}});
  const auto before = net::process_net_overrides();
  net::set_process_net_overrides(relay.overrides_for(url));
  // Empty on purpose: only the process-wide map can lead to the fake relay now.
  f.state->net_overrides = {};
  auto room = host_room({{"network", "relay"}});
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // the map set for later tests.
  net::set_process_net_overrides(before);
  ASSERT_TRUE(room) << room.error();
  EXPECT_EQ(room->status, "running");
  EXPECT_TRUE(room->code.starts_with("TV1-")) << room->code;
}

TEST_F(HostedNetwork, P2pThroughTheRouter) {
  quendari::fakes::FakeGateway router;
  // A public outside address is needed, or the UPnP way gives up before asking for a mapping.
  router.set_external_address("8.8.4.4");
  mp->probe.root_description = router.root_description_url();
  // Supplies the probe's addresses, including a public IPv6, so the later "upnp" failures show
  // that this method doesn't fall back to it.
  mp->probe.interfaces = []() -> Result<std::vector<platform::InterfaceEntry>> {
    return std::vector<platform::InterfaceEntry>{network_iface("eth0", "192.168.1.10"), network_iface("eth0", "2400::5")};
  };
  auto room = host_room({{"p2p_method", "upnp"}});
  ASSERT_TRUE(room) << room.error();
  auto invite = parse_invite(room->code, unix_secs_now());
  ASSERT_TRUE(invite) << invite.error();
  EXPECT_EQ(invite->mode, "p2p");
  EXPECT_EQ(invite->host, "8.8.4.4");
  auto mapped = router.calls("AddAnyPortMapping");
  ASSERT_EQ(mapped.size(), 1u);
  // The invite must carry the router's port, not the listener's.
  EXPECT_EQ(std::to_string(invite->port), mapped[0].args["NewExternalPort"]);
  EXPECT_EQ(room->address, "8.8.4.4:" + std::to_string(invite->port));
  EXPECT_EQ(invite->token.size(), 64u);
  // Index 12 is where a version 4 UUID written without hyphens has its 4, and 44 is 32 + 12: the
  // 64 characters read as two such halves.
  EXPECT_EQ(invite->token[12], '4');
  EXPECT_EQ(invite->token[44], '4');
  auto second = host_room({{"p2p_method", "upnp"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(parse_invite(second->code, unix_secs_now())->token, invite->token);

  // Behind a carrier NAT: "upnp" gives up with that reason and never tries IPv6.
  mp->probe.cached.reset();
  router.set_external_address("100.64.1.2");
  const std::string tail = "，且没有可用的公网 IPv6。请使用已有组网手动直连或调整网络。没有使用中继。";
  auto nat = host_room({{"p2p_method", "upnp"}});
  ASSERT_FALSE(nat);
  EXPECT_EQ(nat.error(), "无法建立点对点入口：路由器外侧是内网地址，UPnP 无法穿透运营商 NAT 或上层路由" + tail);

  // A router that refuses the mapping.
  mp->probe.cached.reset();
  router.set_external_address("8.8.4.4");
  // The outside address is public again, so the start gets as far as the mapping request and
  // reports that refusal.
  router.refuse_mappings(true);
  auto refused = host_room({{"p2p_method", "upnp"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无法建立点对点入口：路由器未允许临时 TCP 映射；不会申请永久端口规则" + tail);

  // "ipv6" never asks the router; without a public IPv6 the first reason stays.
  const auto calls = router.calls().size();
  mp->probe.interfaces = []() -> Result<std::vector<platform::InterfaceEntry>> {
    return std::vector<platform::InterfaceEntry>{network_iface("eth0", "192.168.1.10")};
  };
  auto no_v6 = host_room({{"p2p_method", "ipv6"}});
  ASSERT_FALSE(no_v6);
  EXPECT_EQ(no_v6.error(), "无法建立点对点入口：未发现支持 UPnP 的公网 IPv4 网关" + tail);
  EXPECT_EQ(router.calls().size(), calls);
  // The text fails to parse, which gives its own error instead of the general one above.
  auto bad_choice = host_room({{"p2p_method", "ipv6"}, {"address", "not-an-address"}});
  ASSERT_FALSE(bad_choice);
  EXPECT_EQ(bad_choice.error(), "请选择检测到的本机公网 IPv6");
}

TEST_F(HostedNetwork, P2pThroughAPublicIpv6Address) {
  if (!quendari::fakes::inside_network_namespace()) {
    // The outer run only starts this same test again inside a namespace and takes over its result;
    // the rest of the body runs there.
    EXPECT_EQ(quendari::fakes::rerun_in_network_namespace("HostedNetwork.P2pThroughAPublicIpv6Address"), 0);
    return;
  }
  quendari::fakes::FakeGateway router;  // answers only when asked
  mp->probe.root_description = router.root_description_url();
  auto room = host_room({{"p2p_method", "ipv6"}, {"address", quendari::fakes::kNamespaceIpv6}});
  ASSERT_TRUE(room) << room.error();
  auto invite = parse_invite(room->code, unix_secs_now());
  ASSERT_TRUE(invite) << invite.error();
  EXPECT_EQ(invite->host, quendari::fakes::kNamespaceIpv6);
  EXPECT_EQ(room->address, "[" + std::string(quendari::fakes::kNamespaceIpv6) + "]:" + std::to_string(invite->port));
  EXPECT_TRUE(router.calls().empty()) << "the IPv6 way never asks the router";

  NetworkThread guest_network;
  auto listener = LoopbackListener::open();
  const auto port = listener->port();
  auto [stop_sender, stop_receiver] = runtime::make_watch(false);
  auto entry = start_p2p_guest_entry(
      guest_network,
      P2pGuestInputs{std::move(*listener), *invite, std::make_shared<runtime::FifoSemaphore>(4),
                     std::move(stop_receiver), make_active_flag()},
      p2p_settings(f.state->timeouts, f.state->clock));
  quendari::fakes::TcpPeer player(port);
  ASSERT_TRUE(player.write_all("ping"));
  EXPECT_EQ(player.read_up_to(4, 10s), "ping") << "a guest over IPv6 reaches the game";
  stop_sender.set(true);
  EXPECT_TRUE(entry.wait_finished(5s));

  // "auto" behind a router whose outside is private falls through to IPv6.
  auto fallback = host_room({{"p2p_method", "auto"}});
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(parse_invite(fallback->code, unix_secs_now())->host, quendari::fakes::kNamespaceIpv6);
  // The two checks together show how far UPnP got: the outside address was read, and the private
  // answer stopped it before a mapping was asked for.
  EXPECT_FALSE(router.calls("GetExternalIPAddress").empty());
  EXPECT_TRUE(router.calls("AddAnyPortMapping").empty());
}

}  // namespace
}  // namespace quendari::multiplayer
