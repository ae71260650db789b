// Joining a friend's room through the dispatcher: against rooms created on the
// fake relay (reached through connect-to, over TLS), direct codes, the codes
// of the outside tool, and the refusals on the way.
#include "multiplayer/join_room.hpp"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "core/build_config.hpp"
#include "multiplayer/direct_code.hpp"
#include "multiplayer/invite_code.hpp"
#include "multiplayer/join_code.hpp"
#include "multiplayer/join_link.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/p2p_guest_entry.hpp"
#include "multiplayer/p2p_host.hpp"
#include "multiplayer/relay_client.hpp"
#include "multiplayer/room_code.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/fake_bridge.hpp"
#include "tests/fakes/fake_relay.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/loopback_http_client.hpp"
#include "tests/fakes/process_sockets.hpp"
#include "tests/fakes/tcp_peer.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kJoinInstance = "inst";
constexpr const char* kJoinVersion = "1.20.1";

std::string join_relay_host() {
  const std::string url = build::relay_url;
  return url.substr(6, url.find('/', 6) - 6);
}

// The seed is fixed, so a given size yields the same bytes on every run and a failure can be
// repeated. The varied content makes a lost or reordered block show up when the echo is compared.
std::string join_random_bytes(std::size_t size) {
  std::mt19937 generator(11);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

// Polls every 5 ms on the calling thread, for results that other threads bring about. The check
// may run many times, so it must have no side effects that matter.
template <class Check>
bool join_eventually(Check check, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts, and a zero limit still checks once.
  return check();
}

// Folds success and failure into one string, so a single comparison covers both and a surprise
// success prints its JSON. A command that answers with JSON null reads as "null".
std::string answer_text(const Result<ordered_json>& answer) { return answer ? answer->dump() : answer.error(); }

// Wires a launcher to a fake relay and a fake game bridge, with a host side that runs on its own
// network thread. Member order matters: members are destroyed from the bottom up, so the host's
// handles go before host_network, and the launcher in f goes before the game, relay and bridge it
// talks to.
class JoinRoom : public ::testing::Test {
 protected:
  JoinRoom() : relay({.tls = true, .hosts = {join_relay_host()}}) {
    state::Instance instance;
    instance.id = kJoinInstance;
    instance.name = "好友";
    instance.version = kJoinVersion;
    instance.game_dir = bridge.game_dir().string();
    (*f.state->config.lock())->instances.push_back(instance);
    // The version file gives the instance a concrete game version, 1.20.1, against which the
    // version in an invite is compared.
    fakes::write_file(bridge.game_dir() / "versions" / kJoinVersion / (std::string(kJoinVersion) + ".json"),
                      R"({"id":"1.20.1","mainClass":"net.minecraft.client.main.Main"})");
    // Connections to the built-in relay URL are led to the fake relay, so the tests can use the
    // same URL a real invite carries.
    f.state->net_overrides = relay.overrides_for(build::relay_url);
    f.state->timeouts.relay_connect = 3s;
    f.state->timeouts.relay_reply = 3s;
    bridge.answer("/v1/servers/add", {.body = R"({"ok":true})"});
    // With no release pinned, codes of the outside tool that pass the other checks end in
    // kNoReviewedTool and nothing is downloaded. The setting is not tied to a fixture, so it is
    // set again for each test.
    set_pinned_terracotta_release(std::nullopt);
  }
  // Runs before the members are destroyed, so the relay host's task is aborted while its network
  // thread still exists.
  ~JoinRoom() override {
    if (host_task) host_task->abort();
  }

  std::shared_ptr<Multiplayer> mp() { return f.app->state<Multiplayer>(); }
  Result<ordered_json> join(const std::string& code) {
    return f.call("multiplayer_join", {{"id", kJoinInstance}, {"code", code}});
  }
  // A broken table counts as "not empty" here, so a true result proves both that the table is
  // readable and that no join holds a slot.
  bool no_pending_join() {
    auto joins = mp()->pending_joins.lock();
    return joins && (*joins)->empty();
  }
  // Asks through the command, so the tests see the list as the user interface would. A failed call
  // is recorded as a test failure and gives an empty list, which keeps the caller from reading an
  // error as a value.
  std::vector<ordered_json> sessions() {
    auto list = f.call("multiplayer_sessions");
    EXPECT_TRUE(list) << list.error();
    return list ? std::vector<ordered_json>(list->begin(), list->end()) : std::vector<ordered_json>{};
  }

  // A room created on the fake relay by a host whose game is the echo game.
  Invite host_relay_room() {
    // Plays the host by hand: connect, ask for a room for four players, then read the room, token
    // and expiry from the reply. The same control connection is passed on to start_relay_host,
    // which serves guests in front of the echo game.
    auto settings = relay_settings(f.state->net_overrides, f.state->timeouts, f.state->clock);
    auto control = connect_relay(host_network, build::relay_url, settings);
    EXPECT_TRUE(control) << control.error();
    EXPECT_TRUE(send_relay_message(host_network, *control, json{{"max_players", 4}, {"type", "create"}}));
    auto created = read_relay_reply(host_network, *control, settings);
    EXPECT_TRUE(created) << created.error();
    // The fields are positional. A relay room fills endpoint, room and token and leaves the host
    // empty and the port 0; a peer-to-peer or direct invite fills host and port instead.
    Invite invite{1,
                  "relay",
                  build::relay_url,
                  (*created)["room"].get<std::string>(),
                  (*created)["token"].get<std::string>(),
                  "",
                  0,
                  (*created)["expires"].get<std::uint64_t>(),
                  kJoinVersion};
    host_task = start_relay_host(host_network, *control, build::relay_url, game.port(), make_active_flag(), settings);
    return invite;
  }
  // A peer-to-peer room hosted on 127.0.0.1 in front of the echo game.
  Invite host_p2p_room() {
    const auto token = new_room_token();
    auto listener = bind_listener("127.0.0.1", 0);
    EXPECT_TRUE(listener) << listener.error();
    // Read before the listener is moved into the host's inputs, since the invite needs the port
    // afterwards.
    const auto port = listener->port();
    const auto expires = now() + 600;
    auto [stop_sender, stop_receiver] = runtime::make_watch(false);
    auto [exit_sender, exit_receiver] = runtime::make_watch(false);
    // Kept in the fixture so the sending end of the exit channel outlives this function while the
    // host is running.
    host_p2p_exit = std::move(exit_sender);
    auto active = make_active_flag();
    // The host gets a key made from the token, while the invite carries the token itself. A guest
    // with another token therefore fails the host's check, which PeerToPeerJoinNeverFallsBack
    // relies on.
    P2pHostInputs inputs{std::move(*listener),
                         *p2p_key(token),
                         game.port(),
                         expires,
                         std::make_shared<runtime::FifoSemaphore>(p2p_host_permits(4)),
                         std::nullopt,
                         std::move(exit_receiver),
                         active,
                         std::move(stop_receiver)};
    Invite invite{1, "p2p", "", "", token, "127.0.0.1", port, expires, kJoinVersion};
    auto task = start_p2p_host(host_network, std::move(inputs), p2p_settings(f.state->timeouts, f.state->clock));
    host_p2p.emplace(invite, std::move(active), std::move(stop_sender), std::move(task));
    return invite;
  }
  // The default host lies in 2001:db8::/32, the IPv6 range kept for documentation. That is enough
  // because a direct join opens no connection to the host before it answers.
  Invite direct_invite(std::string host = "2001:db8::5", std::string version = kJoinVersion) {
    return Invite{1, "direct", "", "", "", std::move(host), 25565, now() + 600, std::move(version)};
  }
  std::uint64_t now() const { return unix_secs_now(); }

  quendari::fakes::FakeBridge bridge;
  quendari::fakes::FakeRelay relay;
  quendari::fakes::EchoGame game;
  quendari::fakes::CommandFixture f;
  NetworkThread host_network;
  std::optional<LinkTask> host_task;
  runtime::WatchSender host_p2p_exit;
  std::optional<P2pHandle> host_p2p;
};

// Follows one relay join from end to end: the answer's shape, the single check sent to the relay,
// the request to the running game, real traffic through the local entry, and the session list
// afterwards.
TEST_F(JoinRoom, RelayJoinCarriesAMegabyteEachWayAndAddsTheServer) {
  const auto invite = host_relay_room();
  auto answer = join(encode_invite(invite));
  ASSERT_TRUE(answer) << answer.error();
  const std::string address = (*answer)["address"];
  ASSERT_TRUE(address.starts_with("127.0.0.1:")) << address;
  EXPECT_EQ((*answer)["added_to_game"], true);
  EXPECT_EQ((*answer)["note"], kJoinNote);
  // The answer is ordered JSON, so this pins the order of the keys as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"added_to_game", "address", "note", "session"}));
  const auto& session = (*answer)["session"];
  EXPECT_EQ(session["instance"], kJoinInstance);
  EXPECT_EQ(session["mode"], "join");
  EXPECT_EQ(session["network"], "relay");
  EXPECT_EQ(session["code"], "");
  EXPECT_EQ(session["address"], address);
  EXPECT_EQ(session["directory"], nullptr);
  EXPECT_EQ(session["status"], "running");
  EXPECT_EQ(session["error"], nullptr);
  EXPECT_EQ(session["expires"], invite.expires);

  ASSERT_EQ(relay.check_messages().size(), 1u);
  // Plain json sorts its keys, so comparing the dumps fixes the exact message: the room, the token
  // and the type, with nothing added.
  EXPECT_EQ(relay.check_messages()[0].dump(),
            json({{"room", invite.room}, {"token", invite.token}, {"type", "check"}}).dump());
  const auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/servers/add");
  EXPECT_EQ(json::parse(requests[0].body), json({{"ip", address}, {"name", "Quendari 好友房间"}}));

  quendari::fakes::RawConnection client(static_cast<std::uint16_t>(std::stoi(address.substr(10))));
  ASSERT_TRUE(client.connected());
  // 1 << 20 is 1,048,576 bytes. The echo game returns what it gets, so equal bytes at the end
  // prove both directions at once.
  const auto bytes = join_random_bytes(1 << 20);
  ASSERT_TRUE(client.send(bytes));
  ASSERT_TRUE(client.read_at_least(bytes.size(), 20s));
  EXPECT_EQ(client.received(), bytes) << "1 MiB each way, unchanged";

  const auto listed = sessions();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], session);
  EXPECT_TRUE(no_pending_join());
  // A successful join reports its session in the answer alone; no session event goes out beside
  // it.
  for (const auto& [name, payload] : f.app->events()) EXPECT_NE(name, "multiplayer-session");
}

TEST_F(JoinRoom, WithoutTheGameTheJoinStillSucceeds) {
  // Without this file the launcher does not find the running game, so no request reaches the
  // bridge. Adding the server is an extra: its failure shows only in added_to_game and never fails
  // the join.
  std::filesystem::remove(bridge.game_dir() / "tolvaren-bridge.json");
  auto answer = join(encode_invite(host_relay_room()));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["added_to_game"], false);
  EXPECT_TRUE(bridge.requests().empty());

  // The file comes back, so the next two joins do reach the game: first a normal reply that says
  // no, then an HTTP 500. Both must give the same false.
  bridge.write_bridge_file(R"({"port":)" + std::to_string(bridge.port()) + "}");
  bridge.answer("/v1/servers/add", {.body = R"({"ok":false})"});
  auto refused = join(encode_invite(direct_invite()));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ((*refused)["added_to_game"], false) << "the game said no";
  bridge.answer("/v1/servers/add", {.status = 500, .body = "{}"});
  auto failed = join(encode_invite(direct_invite()));
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ((*failed)["added_to_game"], false);
}

TEST_F(JoinRoom, PeerToPeerJoinCarriesTheGameToTheHost) {
  const auto invite = host_p2p_room();
  // Taken after the host's listener is open, so the only port that can differ later is the guest's
  // own local entry.
  const auto ports_before = fakes::own_listening_tcp_ports();
  auto answer = join(encode_invite(invite));
  ASSERT_TRUE(answer) << answer.error();
  const std::string address = (*answer)["address"];
  ASSERT_TRUE(address.starts_with("127.0.0.1:")) << address;
  const auto& session = (*answer)["session"];
  EXPECT_EQ(session["mode"], "join");
  EXPECT_EQ(session["network"], "p2p");
  EXPECT_EQ(session["address"], address);
  EXPECT_EQ(session["status"], "running");
  EXPECT_EQ(session["expires"], invite.expires);
  EXPECT_EQ((*answer)["added_to_game"], true);
  const auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0].body), json({{"ip", address}, {"name", "Quendari 好友房间"}}));
  const auto listed = sessions();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], session);
  EXPECT_TRUE(no_pending_join());
  for (const auto& [name, payload] : f.app->events()) EXPECT_NE(name, "multiplayer-session");

  const auto entry_port = static_cast<std::uint16_t>(std::stoi(address.substr(10)));
  {
    // Two game connections at once, each through its own proven connection.
    quendari::fakes::TcpPeer first(entry_port);
    // The second connection sends and gets its echo while nobody has read the first one's 64 KiB
    // yet, so a player who stalls must not hold up another.
    quendari::fakes::TcpPeer second(entry_port);
    const auto bytes = join_random_bytes(64 << 10);
    ASSERT_TRUE(first.write_all(bytes));
    ASSERT_TRUE(second.write_all("second"));
    EXPECT_EQ(second.read_up_to(6, 10s), "second");
    EXPECT_TRUE(first.read_up_to(bytes.size(), 20s) == bytes) << "64 KiB there and back, unchanged";
  }
  EXPECT_TRUE(join_eventually([&] { return game.connections() >= 3; })) << "the join's proof and two games";

  // Stopping the session must close the guest's entry. The host's listener stays open and is part
  // of ports_before, so equal lists mean exactly the entry has gone.
  ASSERT_TRUE(f.call("multiplayer_stop", {{"id", session["id"]}}));
  EXPECT_TRUE(join_eventually([&] { return fakes::own_listening_tcp_ports() == ports_before; }))
      << "the local entry closed with its room";
}

TEST_F(JoinRoom, PeerToPeerJoinNeverFallsBack) {
  const auto invite = host_p2p_room();
  auto closed_port = invite;
  // Binds an ephemeral port, notes its number and closes the listener when the lambda returns,
  // which leaves a port that was just free. Port 1 stands in if the bind fails.
  closed_port.port = [] {
    auto listener = bind_listener("127.0.0.1", 0);
    return listener ? listener->port() : std::uint16_t{1};
  }();
  auto other_room = invite;
  // The host is reachable here but holds another token, so the refusal comes from the handshake
  // and not from the network.
  other_room.token = new_room_token();
  struct Case {
    const char* name;
    Invite invite;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the host's port closed", closed_port, kHostUnreachable},
      {"a code the host does not hold", other_room, "房主拒绝联机或游戏端口已关闭"},
  };
  const auto ports_before = fakes::own_listening_tcp_ports();
  for (const auto& c : cases) {
    EXPECT_EQ(answer_text(join(encode_invite(c.invite))), c.error) << c.name;
    EXPECT_TRUE(no_pending_join()) << c.name;
  }
  EXPECT_TRUE(sessions().empty());
  EXPECT_EQ(fakes::own_listening_tcp_ports(), ports_before) << "no local entry was left open";
  EXPECT_TRUE(relay.check_messages().empty()) << "the relay was never asked";
  // The host turned the wrong token away before it opened a connection to the game.
  EXPECT_EQ(game.connections(), 0);
}

// Checks that a cancel during the handshake is noted but acted on only after that step has
// finished, and that the entry already opened is closed again.
TEST_F(JoinRoom, ACancelledPeerToPeerJoinStopsItsEntry) {
  const auto invite = host_p2p_room();
  const auto ports_before = fakes::own_listening_tcp_ports();
  // The host's thread is held, so the join waits in its handshake while the
  // cancel comes; the cancel must not cut that step short.
  struct HostHold {
    std::promise<void> promise;
    bool released = false;
    // May be called twice, by the test and by the destructor. The flag keeps set_value to one
    // call, since a second would throw, and out of a destructor that ends the process.
    void release() {
      if (!std::exchange(released, true)) promise.set_value();
    }
    // A failed ASSERT returns from the test early; without this the host's thread would stay
    // blocked in wait().
    ~HostHold() { release(); }
  } hold;
  boost::asio::post(host_network.context(), [held = hold.promise.get_future().share()] { held.wait(); });
  quendari::fakes::Answers answers;
  // Sent without waiting for the answer, because this thread still has to send the cancel and
  // release the host.
  fakes::dispatch_command(f.ctx(), "multiplayer_join", {{"id", kJoinInstance}, {"code", encode_invite(invite)}},
                          answers.reply());
  // The cancel must find a registered join. Sent any earlier it would answer null and change
  // nothing, and the join would go through.
  ASSERT_TRUE(join_eventually([&] { return !no_pending_join(); }));
  EXPECT_EQ(answer_text(f.call("multiplayer_cancel_join", {{"id", kJoinInstance}})), "null");
  hold.release();
  ASSERT_TRUE(answers.wait_for(1, 10s));
  EXPECT_EQ(answer_text(answers.got[0]), kJoinCancelled);
  // One game connection shows that the handshake ran to its end once the host was released,
  // although the cancel had come before.
  EXPECT_TRUE(join_eventually([&] { return game.connections() == 1; })) << "the host was still asked";
  EXPECT_TRUE(no_pending_join());
  EXPECT_TRUE(sessions().empty());
  EXPECT_TRUE(join_eventually([&] { return fakes::own_listening_tcp_ports() == ports_before; }))
      << "the local entry closed with its task";
}

TEST_F(JoinRoom, DirectJoinNamesTheHostAndStartsNothing) {
  const auto ports_before = fakes::own_listening_tcp_ports();
  // Spaces and line breaks around a code are trimmed.
  auto answer = join(" \r\n" + encode_invite(direct_invite()) + "\n\t");
  ASSERT_TRUE(answer) << answer.error();
  // An IPv6 host is put in brackets so that its own colons cannot be mistaken for the one before
  // the port. A host name, as below, stays bare.
  EXPECT_EQ((*answer)["address"], "[2001:db8::5]:25565");
  EXPECT_EQ((*answer)["session"]["network"], "direct");
  EXPECT_EQ(fakes::own_listening_tcp_ports(), ports_before) << "no local entry";
  auto named = join(encode_invite(direct_invite("play.example.net")));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ((*named)["address"], "play.example.net:25565");
  // The table stays locked until the end of the test, so no command that needs it may be called
  // after this line.
  auto rooms = mp()->rooms.lock();
  ASSERT_TRUE(rooms);
  // Both direct rooms belong to the same instance: a finished join does not block the next one or
  // replace its session.
  EXPECT_EQ((*rooms)->size(), 2u);
  for (const auto& [id, room] : **rooms) {
    EXPECT_FALSE(room.relay || room.p2p || room.terracotta);
    EXPECT_EQ(room.session.id, id);
  }
}

TEST_F(JoinRoom, Refusals) {
  const auto tool_code = [&](std::uint64_t expires, const std::string& version, std::size_t length = 0) {
    nlohmann::ordered_json payload = {
        {"v", 1}, {"room", "U/7000-0000-0000-0000"}, {"expires", expires}, {"version", version}};
    std::string code = "TVT1-" + base64url_encode_unpadded(payload.dump());
    // Pads the version until the code has exactly `length` bytes.
    while (length && code.size() < length) {
      // Adds one byte of payload per turn. After the five characters of "TVT1-", 1,532 bytes
      // encode to 2,043 characters, 2,048 in all, and 1,533 bytes to 2,044, 2,049 in all. Unpadded
      // base64 skips some lengths, so not every target can be hit; the ASSERTs below confirm these
      // two.
      payload["version"] = payload["version"].get<std::string>() + "x";
      code = "TVT1-" + base64url_encode_unpadded(payload.dump());
    }
    return code;
  };
  Invite other_relay = direct_invite();
  // Made from a direct invite by changing the mode and filling the relay fields. Its endpoint
  // differs from the built-in relay URL, which is enough for a refusal.
  other_relay.mode = "relay";
  other_relay.endpoint = "wss://other.example/realy";
  other_relay.room = "r";
  other_relay.token = std::string(64, 'a');
  const std::string at_limit = tool_code(now() + 600, "1.19.4", 2048);
  const std::string past_limit = tool_code(now() + 600, "1.19.4", 2049);
  ASSERT_EQ(at_limit.size(), 2048u);
  ASSERT_EQ(past_limit.size(), 2049u);

  struct Case {
    const char* name;
    std::string code;
    std::string error;
  };
  // The expiry cases sit on either side of the limit, 29,100 and 29,200 seconds ahead. Time that
  // passes before the join only brings an expiry nearer, so the first stays inside, and the second
  // has some seconds to spare before it could slip in.
  const std::vector<Case> cases = {
      {"another relay", encode_invite(other_relay), kJoinOtherRelay},
      {"another version", encode_invite(direct_invite("h", "1.19.4")), "版本不匹配：房主使用 1.19.4，当前实例为 1.20.1"},
      {"not a code", "hello", kNotAnInvite},
      {"2,048 bytes go on", at_limit, kJoinToolVersionMismatch},
      {"2,049 bytes", past_limit, kToolCodeTooLong},
      {"expiry at the furthest", tool_code(now() + 29'100, "1.19.4"), kJoinToolVersionMismatch},
      {"expiry past the furthest", tool_code(now() + 29'200, "1.19.4"), kDirectCodeExpired},
      {"padding", tool_code(now() + 600, kJoinVersion) + "=", kDirectCodeEncoding},
      {"a pasted u/ code never mismatches", " u/abcd-efgh-ijkl-mno5\n", kNoReviewedTool},
      {"a matching TVT1- code without a reviewed tool", tool_code(now() + 600, kJoinVersion), kNoReviewedTool},
      {"a pasted code that fails its check", "u/abcd-efgh-ijkl-mnop", kRoomCodeChecksum},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_text(join(c.code)), c.error) << c.name;
    // Every refusal must give the instance's slot back; otherwise the next case would get
    // kJoinAlreadyRunning instead of its own error.
    EXPECT_TRUE(no_pending_join()) << c.name;
  }
  // The code is bad too, so this also shows that the instance is looked up before the code is
  // read.
  EXPECT_EQ(answer_text(f.call("multiplayer_join", {{"id", "nope"}, {"code", "x"}})), "找不到这个实例，请刷新列表。");

  // A code that would otherwise succeed is turned away while the flag is set.
  mp()->shutting_down = true;
  EXPECT_EQ(answer_text(join(encode_invite(direct_invite()))), kJoinShuttingDown);
  mp()->shutting_down = false;
  EXPECT_TRUE(sessions().empty());
}

TEST_F(JoinRoom, OneJoinPerInstanceAtATime) {
  const auto invite = host_relay_room();
  // Holds the relay's answer for 1.5 seconds, which keeps the first join pending while the second
  // is tried.
  relay.delay_check(1500ms);
  quendari::fakes::Answers first;
  fakes::dispatch_command(f.ctx(), "multiplayer_join", {{"id", kJoinInstance}, {"code", encode_invite(invite)}},
                          first.reply());
  // Once the relay has the check message, the first join surely holds its slot, so the refusal
  // below does not depend on thread timing.
  ASSERT_TRUE(join_eventually([&] { return relay.check_messages().size() == 1; }));
  // A direct code needs no network and would succeed by itself, so only the occupied slot can
  // refuse it.
  EXPECT_EQ(answer_text(join(encode_invite(direct_invite()))), kJoinAlreadyRunning);
  ASSERT_TRUE(first.wait_for(1, 10s));
  EXPECT_TRUE(first.got[0]) << first.got[0].error();
  EXPECT_TRUE(no_pending_join());
  relay.delay_check(0ms);
  EXPECT_TRUE(join(encode_invite(direct_invite()))) << "a third join after the first ended";
}

TEST_F(JoinRoom, CancelTakesEffectOnceTheEntryIsUp) {
  const auto invite = host_relay_room();
  const auto ports_before = fakes::own_listening_tcp_ports();
  EXPECT_EQ(answer_text(f.call("multiplayer_cancel_join", {{"id", kJoinInstance}})), "null") << "no join: nothing";
  // The 800 ms leave room for both cancels and the count below to run before the relay answers.
  relay.delay_check(800ms);
  quendari::fakes::Answers answers;
  fakes::dispatch_command(f.ctx(), "multiplayer_join", {{"id", kJoinInstance}, {"code", encode_invite(invite)}},
                          answers.reply());
  ASSERT_TRUE(join_eventually([&] { return relay.check_messages().size() == 1; }));
  EXPECT_EQ(answer_text(f.call("multiplayer_cancel_join", {{"id", kJoinInstance}})), "null");
  EXPECT_EQ(answer_text(f.call("multiplayer_cancel_join", {{"id", kJoinInstance}})), "null") << "twice is harmless";
  EXPECT_EQ(answers.count(), 0u) << "the relay's answer is still awaited";
  ASSERT_TRUE(answers.wait_for(1, 10s));
  EXPECT_EQ(answer_text(answers.got[0]), kJoinCancelled);
  EXPECT_TRUE(no_pending_join());
  EXPECT_TRUE(sessions().empty());
  // The entry is closed by its task and not by the answer, so the port may go a moment later and
  // has to be polled for.
  EXPECT_TRUE(join_eventually([&] { return fakes::own_listening_tcp_ports() == ports_before; }))
      << "the local entry closed with the relay task";
}

TEST_F(JoinRoom, BrokenTablesAnswerTheirTexts) {
  // From here lock() on this table fails. Cancel and join both need it first, so both answer with
  // its text, even for a code that is good.
  mp()->pending_joins.mark_broken();
  EXPECT_EQ(answer_text(f.call("multiplayer_cancel_join", {{"id", kJoinInstance}})), kPendingJoinsLockFailed);
  EXPECT_EQ(answer_text(join(encode_invite(direct_invite()))), kPendingJoinsLockFailed);
}

TEST_F(JoinRoom, ABrokenRoomTableDropsTheNewLink) {
  const auto invite = host_relay_room();
  const auto ports_before = fakes::own_listening_tcp_ports();
  // Only the room table is broken, so the join gets its slot and opens its relay link, then fails
  // when it comes to list the room. Nothing else owns the link at that point, so it must close
  // with the failed join.
  mp()->rooms.mark_broken();
  EXPECT_EQ(answer_text(join(encode_invite(invite))), kRoomsLockFailed);
  EXPECT_TRUE(join_eventually([&] { return fakes::own_listening_tcp_ports() == ports_before; }))
      << "the relay entry closed with its handle";
  // The slot is given back on this late failure too.
  EXPECT_TRUE(no_pending_join());
}

TEST_F(JoinRoom, ARoomTheRelayDoesNotKnowIsRefusedWithItsMessage) {
  auto invite = host_relay_room();
  // The room is right and only the token is wrong, so the relay itself must refuse, and its
  // message reaches the user unchanged.
  invite.token = std::string(64, 'z');
  EXPECT_EQ(answer_text(join(encode_invite(invite))), "房间不存在");
  EXPECT_TRUE(no_pending_join());
  EXPECT_TRUE(sessions().empty());
}

}  // namespace
}  // namespace quendari::multiplayer
