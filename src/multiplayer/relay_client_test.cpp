// The relay client against a fake relay on loopback: connections, replies,
// the host loop with its data links and the guest listener with its joins.
#include "multiplayer/relay_client.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/fake_relay.hpp"
#include "tests/fakes/fixed_clock.hpp"
#include "tests/fakes/loopback_http_client.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quendari::fakes::EchoGame;
using quendari::fakes::FakeRelay;
using quendari::fakes::RelayReply;
using quendari::fakes::RawConnection;

// Start of the fixed clock, in Unix seconds. ExpiredGuestListenerStopsAfterTheQuietWait relies on
// a new room's expiry lying after this moment.
constexpr std::uint64_t kRelayNow = 1'700'000'000;

// The seed is fixed, so the same size gives the same bytes on each call and a failing run can be
// repeated exactly.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

// Polls every 5 ms on the calling thread, so `check` has to be cheap and repeatable. The last call
// after the deadline catches a condition that turned true during the final sleep.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return check();
}

// `bytes` sent through the connection come back unchanged.
bool echoes(RawConnection& client, const std::string& bytes, std::chrono::milliseconds limit = 10s) {
  // The comparison covers the whole buffer, and round_trip sends the same 64 bytes every time, so
  // an echo left from an earlier round could be taken for the new one.
  client.received().clear();
  return client.send(bytes) && client.read_at_least(bytes.size(), limit) && client.received() == bytes;
}
bool round_trip(RawConnection& client) { return echoes(client, random_bytes(64)); }
// The peer closes the connection without sending anything first.
bool closed_at_once(RawConnection& client) { return client.read_to_end(5s) && client.received().empty(); }

// Fixture that joins fake relay, host loop, guest listener and echo game into one path. The start
// functions take `settings` by value, so a test has to change them before open_room; the clock is
// shared by pointer, so moving it reaches tasks already running. Tests declare the FakeRelay
// before the Room, so the room's links are dropped while the relay still exists.
class Relay : public ::testing::Test {
 protected:
  // Two seconds bound a failing connect or reply, while ten seconds keep the periodic timers out
  // of the way of tests that don't shorten them.
  Relay() {
    settings.connect = 2s;
    settings.reply = 2s;
    settings.keepalive = 10s;
    settings.guest_quiet = 10s;
    settings.clock = clock;
  }

  // A room created on `url`, its host loop serving the echo game, and a guest
  // listener for its invite.
  struct Room {
    ActiveFlag host_active = make_active_flag();
    ActiveFlag guest_active = make_active_flag();
    std::optional<LinkTask> host;
    std::optional<LinkTask> guest;
    std::uint16_t guest_port = 0;
    // Shared with the guest task, so a test can watch permits come back. Four permits mean four
    // joins at once.
    std::shared_ptr<runtime::FifoSemaphore> permits = std::make_shared<runtime::FifoSemaphore>(4);
    Invite invite;
  };
  // Follows the protocol's order: create the room, read its reply, then hand that same connection
  // to the host loop, and only then start the guest. ASSERT_* needs a void function and leaves
  // just this one when it fails.
  void open_room(Room& room, const std::string& url) {
    auto control = connect_relay(network, url, settings);
    ASSERT_TRUE(control) << control.error();
    ASSERT_TRUE(send_relay_message(network, *control, json{{"max_players", 4}, {"type", "create"}}));
    auto created = read_relay_reply(network, *control, settings);
    ASSERT_TRUE(created) << created.error();
    ASSERT_EQ((*created)["type"], "created");
    room.invite = Invite{1,  "relay", url, (*created)["room"].get<std::string>(),
                         (*created)["token"].get<std::string>(), "", 0, (*created)["expires"].get<std::uint64_t>(),
                         "1.20.1"};
    room.host = start_relay_host(network, *control, url, game.port(), room.host_active, settings);
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener) << listener.error();
    // Read the port before the listener is moved into the guest task.
    room.guest_port = listener->port();
    room.guest =
        start_relay_guest(network, std::move(*listener), room.invite, room.guest_active, room.permits, settings);
  }

  // Scripts the relay's next answer before connecting, so it is in place when the join arrives.
  // Each call uses a fresh connection, and the "connect: " prefix keeps a failed connection apart
  // from the reply errors under test.
  Result<json> reply_to_join(FakeRelay& relay, RelayReply scripted) {
    relay.script_reply(std::move(scripted));
    auto connection = connect_relay(network, relay.loopback_url(), settings);
    if (!connection) return fail("connect: " + connection.error());
    if (!send_relay_message(network, *connection, json{{"room", "r"}, {"token", "t"}, {"type", "join"}}))
      return fail("send");
    return read_relay_reply(network, *connection, settings);
  }

  std::shared_ptr<quendari::fakes::FixedClock> clock = std::make_shared<quendari::fakes::FixedClock>(kRelayNow);
  RelaySettings settings;
  EchoGame game;
  // Declared last and therefore destroyed first, while the game, settings and clock still exist.
  NetworkThread network;
};

TEST_F(Relay, MegabyteEachWayOverTlsThroughConnectTo) {
  const std::string url = build::relay_url;
  const auto host = url.substr(6, url.find('/', 6) - 6);
  FakeRelay relay({.tls = true, .hosts = {host}});
  settings.overrides = relay.overrides_for(url);
  Room room;
  open_room(room, url);
  RawConnection client(room.guest_port);
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(echoes(client, random_bytes(1 << 20), 20s)) << "1 MiB each way, unchanged";
  ASSERT_EQ(relay.host_data_messages().size(), 1u);
  EXPECT_EQ(relay.host_data_messages()[0], (json{{"id", 1}, {"key", "key-1"}, {"type", "host_data"}}));
  for (const auto& names : relay.upgrade_header_names())
    EXPECT_EQ(std::count(names.begin(), names.end(), "user-agent"), 0) << "the upgrade carries no further headers";
  EXPECT_TRUE(room.host_active->load());
  EXPECT_TRUE(room.guest_active->load());
}

TEST_F(Relay, ConnectWithoutKeyGivesANullKey) {
  FakeRelay relay;
  relay.omit_connect_key(true);
  Room room;
  open_room(room, relay.loopback_url());
  RawConnection client(room.guest_port);
  ASSERT_TRUE(round_trip(client));
  ASSERT_EQ(relay.host_data_messages().size(), 1u);
  // Compared as text to show that the key is present as null, not left out. nlohmann::json sorts
  // object keys, so the order is stable.
  EXPECT_EQ(relay.host_data_messages()[0].dump(), R"({"id":1,"key":null,"type":"host_data"})");
}

TEST_F(Relay, FifthGuestConnectionIsClosedWhileFourRun) {
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawConnection>(room.guest_port));
    // A finished round trip shows this join is up and holds its permit before the next client
    // connects.
    ASSERT_TRUE(round_trip(*clients.back())) << i;
  }
  RawConnection fifth(room.guest_port);
  // The TCP connection itself succeeds; the refusal shows as a close without any data.
  ASSERT_TRUE(fifth.connected());
  EXPECT_TRUE(closed_at_once(fifth));
  for (auto& client : clients) EXPECT_TRUE(round_trip(*client));
  clients.pop_back();  // one ends: a new one is relayed again
  // The permit returns only once the link has wound down, so connecting straight away could still
  // be refused. Three links remain of four permits, which leaves 1.
  EXPECT_TRUE(eventually([&] { return room.permits->available() == 1; }));
  RawConnection again(room.guest_port);
  EXPECT_TRUE(round_trip(again));
}

TEST_F(Relay, TextFrameMidGameEndsThatLinkOnly) {
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  // Switched on after the room is open and off again before the second client, so only the first
  // link is hit.
  relay.text_mid_game(true);
  RawConnection client(room.guest_port);
  ASSERT_TRUE(client.send("hello"));
  EXPECT_TRUE(client.read_to_end(5s)) << "the echo may come back first; then the link ends";
  relay.text_mid_game(false);
  RawConnection next(room.guest_port);
  EXPECT_TRUE(round_trip(next));
  EXPECT_TRUE(room.host_active->load());
}

TEST_F(Relay, PingOnTheControlConnectionIsAnsweredWithItsPayload) {
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  relay.ping_control("are-you-there");
  EXPECT_TRUE(eventually([&] {
    // Kept in a local so that begin and end belong to the same container.
    auto pongs = relay.control_pongs();
    return std::find(pongs.begin(), pongs.end(), "are-you-there") != pongs.end();
  }));
  EXPECT_TRUE(room.host_active->load());
}

TEST_F(Relay, NonJsonControlMessageEndsTheHostLoopAndItsLinks) {
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  RawConnection client(room.guest_port);
  ASSERT_TRUE(round_trip(client));
  relay.send_control(R"({"type":"notice"})");
  relay.send_control(R"({"no type":1})");
  // An ignored message leaves nothing to wait for, so the pause gives the loop time to read both
  // before the flag is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(room.host_active->load()) << "a JSON message of another type is ignored";
  EXPECT_TRUE(round_trip(client));

  relay.send_control("not json");
  EXPECT_TRUE(eventually([&] { return !room.host_active->load(); }));
  EXPECT_TRUE(client.read_to_end(5s)) << "the data link ends with the loop";
  EXPECT_TRUE(eventually([&] { return relay.open_controls() == 0; }));
  EXPECT_TRUE(room.host->wait_finished(5s));
}

TEST_F(Relay, KeepAlivePingAtOnceAndEveryPeriod) {
  settings.keepalive = 200ms;
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return relay.control_pings().size() >= 3; }, 3s));
  const auto pings = relay.control_pings();
  EXPECT_LT(pings[0] - opened, 150ms) << "the first Ping goes at once";
  // The period is 200 ms; the 50 ms of slack absorbs a ping that was noted late.
  EXPECT_GE(pings[1] - pings[0], 150ms);
  EXPECT_GE(pings[2] - pings[1], 150ms);
}

TEST_F(Relay, DroppingTheHandleAbortsTheLoopWithoutWaiting) {
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  RawConnection client(room.guest_port);
  ASSERT_TRUE(round_trip(client));
  {
    // The handle takes over the host task and is destroyed at the closing brace. The flag is
    // checked right after without polling, because the destructor itself must clear it; the
    // sockets may close a little later.
    RelayHandle handle(room.invite, room.host_active, std::move(*room.host));
  }
  EXPECT_FALSE(room.host_active->load());
  EXPECT_TRUE(client.read_to_end(5s));
  EXPECT_TRUE(eventually([&] { return relay.open_controls() == 0; }));
}

TEST_F(Relay, ExpiredGuestListenerStopsAfterTheQuietWait) {
  settings.guest_quiet = 150ms;
  FakeRelay relay;
  Room room;
  open_room(room, relay.loopback_url());
  // More than two quiet waits of 150 ms pass, which shows that quiet alone doesn't stop the
  // listener.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(room.guest_active->load()) << "the code has not expired";

  // One second past the expiry. The clock stands still otherwise, so the next quiet wait is the
  // first to find the invite expired.
  clock->at = std::chrono::system_clock::time_point(std::chrono::seconds(room.invite.expires + 1));
  EXPECT_TRUE(eventually([&] { return !room.guest_active->load(); }, 2s));
  EXPECT_TRUE(room.guest->wait_finished(2s));
  RawConnection late(room.guest_port);
  EXPECT_FALSE(late.connected()) << "the listener is closed";
}

TEST_F(Relay, ReadReplyTable) {
  FakeRelay relay;
  // Keeps the "silence" row short, as it has to wait out the whole limit.
  settings.reply = 300ms;
  using Kind = RelayReply::Kind;
  // 4,094 letters and two quotes make exactly 4,096 bytes of valid JSON. The next row's extra
  // space is still valid JSON, so only the size can refuse it.
  const std::string four_k = "\"" + std::string(4094, 'a') + "\"";
  struct Case {
    std::string name;
    RelayReply reply;
    std::string expected;  // the reply's JSON, or "error: " and the text
  };
  // An error's message is passed on only when it is a string; otherwise the general refusal text
  // is used. Other JSON comes back as it is, even when it is no object.
  const std::vector<Case> cases = {
      {"4,096 bytes", {Kind::text, four_k}, four_k},
      {"4,097 bytes", {Kind::text, four_k + " "}, std::string("error: ") + kRelayReplyTooLarge},
      {"binary", {Kind::binary, "{}"}, std::string("error: ") + kRelayIncompatible},
      {"ping", {Kind::ping, "x"}, std::string("error: ") + kRelayIncompatible},
      {"close", {Kind::close, ""}, std::string("error: ") + kRelayIncompatible},
      {"end without close", {Kind::drop, ""}, std::string("error: ") + kRelayClosed},
      {"silence", {Kind::silence, ""}, std::string("error: ") + kRelayNoAnswer},
      {"not JSON", {Kind::text, "created"}, std::string("error: ") + kRelayReplyMalformed},
      {"error with text", {Kind::text, R"({"type":"error","message":"房间已满"})"}, "error: 房间已满"},
      {"error with number", {Kind::text, R"({"type":"error","message":5})"}, std::string("error: ") + kRelayRefused},
      {"error without message", {Kind::text, R"({"type":"error"})"}, std::string("error: ") + kRelayRefused},
      {"empty object", {Kind::text, "{}"}, "{}"},
      {"other type", {Kind::text, R"({"type":"joined"})"}, R"({"type":"joined"})"},
      {"not an object", {Kind::text, "[1]"}, "[1]"},
  };
  for (const auto& c : cases) {
    auto got = reply_to_join(relay, c.reply);
    EXPECT_EQ(got ? got->dump() : "error: " + got.error(), c.expected) << c.name;
  }
}

TEST_F(Relay, ConnectionFailures) {
  settings.connect = 300ms;
  {
    FakeRelay relay;
    relay.never_upgrade(true);
    auto started = std::chrono::steady_clock::now();
    auto got = connect_relay(network, relay.loopback_url(), settings);
    EXPECT_EQ(got ? "connected" : got.error(), kRelayConnectTimeout);
    // Shows that the 300 ms limit really ran out and the attempt didn't fail early for another
    // reason.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  }
  {
    const std::string url = "wss://relay.example.test/ws";
    FakeRelay relay({.tls = true, .hosts = {"relay.example.test"}});
    settings.overrides = relay.overrides_for(url);
    // Only the CA is removed; the rest of the overrides still leads to the fake relay, so the
    // failure comes from the certificate check.
    settings.overrides.extra_ca_file.clear();  // the test CA is not trusted
    auto got = connect_relay(network, url, settings);
    EXPECT_EQ(got ? "connected" : got.error(), kRelayConnectFailed);
    // A trusted certificate for another name.
    settings.overrides = relay.overrides_for("wss://other.example.test/ws");
    got = connect_relay(network, "wss://other.example.test/ws", settings);
    EXPECT_EQ(got ? "connected" : got.error(), kRelayConnectFailed) << "the certificate names another host";
  }
  int closed_port = 0;
  {
    FakeRelay gone;
    // The relay is gone at the end of this scope, leaving a port where nothing listens.
    closed_port = gone.port();
  }
  // Drops the earlier redirection so that the loopback address is dialled as written.
  settings.overrides = {};
  auto got = connect_relay(network, "ws://127.0.0.1:" + std::to_string(closed_port) + "/", settings);
  EXPECT_EQ(got ? "connected" : got.error(), kRelayConnectFailed);
  // Just the scheme is 6 characters long, and check_relay_url wants more than 6, so it falls
  // through to the "not secure" text.
  got = connect_relay(network, "wss://", settings);
  EXPECT_EQ(got ? "connected" : got.error(), "中继必须使用 wss:// HTTPS 地址");
}

}  // namespace
}  // namespace quendari::multiplayer
