// The peer-to-peer transport on loopback: the real host task and guest entry
// with a game behind them, the handshake's failures on both sides, the
// connection permits and the ways each task ends.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "multiplayer/link_stop.hpp"
#include "multiplayer/p2p_guest_entry.hpp"
#include "multiplayer/p2p_handshake.hpp"
#include "multiplayer/p2p_host.hpp"
#include "multiplayer/tcp_connect.hpp"
#include "tests/fakes/echo_game.hpp"
#include "tests/fakes/manual_clock.hpp"
#include "tests/fakes/tcp_peer.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
using quendari::fakes::EchoGame;
using quendari::fakes::ManualClock;
using quendari::fakes::SinkReplyGame;
using quendari::fakes::TcpPeer;

// Sixty-four hexadecimal digits, the only length p2p_key accepts in the cases below.
const std::string kRoomToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kOtherRoomToken = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// A fixed seed gives the same bytes on each run; the cast keeps the low eight bits of each draw,
// so zero bytes and bytes above 127 occur too.
std::string transport_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

// A port on 127.0.0.1 where nothing listens.
std::uint16_t unused_transport_port() {
  auto listener = bind_listener("127.0.0.1", 0);
  return listener ? listener->port() : 1;
}

// Polls every 5 ms and checks once more after the deadline, so a condition that turns true during
// the last sleep still counts. The limit does not interrupt a check that blocks by itself.
template <class Check>
bool becomes_true(Check check, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return check();
}

// A listener on 127.0.0.1 that answers each connection with `greeting` (or
// nothing) and keeps it open.
class ScriptedPeerServer {
 public:
  explicit ScriptedPeerServer(std::string greeting) : greeting_(std::move(greeting)) {
    auto listener = bind_listener("127.0.0.1", 0);
    port_ = listener->port();
    // From here the descriptor belongs to this object and not to the listener, so the destructor
    // has to close it.
    fd_ = listener->release();
    thread_ = std::thread([this] {
      while (!stopping_) {
        // Waits at most 20 ms at a time so that the loop sees stopping_ soon after it is set; a
        // plain accept would block and hang the join.
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        // MSG_NOSIGNAL turns a write to a peer that has left into an error instead of a SIGPIPE
        // that would end the test process.
        if (!greeting_.empty()) ::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
        clients_.push_back(client);
      }
      for (int client : clients_) ::close(client);
    });
  }
  ~ScriptedPeerServer() {
    // The thread must have ended before the descriptor is closed, since it polls and accepts on
    // it. It also closes the clients itself, so clients_ needs no lock.
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::string greeting_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> clients_;
  std::thread thread_;
};

// Runs hosts and entries with short limits and a clock moved by hand. The 50 ms tick is what lets
// expiry and exit signals be noticed well within the tests' two-second waits.
class P2pTransport : public ::testing::Test {
 protected:
  P2pTransport() {
    settings.handshake = 500ms;
    settings.tick = 50ms;
    settings.game_connect = 500ms;
    settings.host_connect = 2s;
    settings.renewal = 1s;
    settings.release = 1s;
    settings.clock = clock;
  }

  struct Host {
    std::optional<P2pHandle> handle;
    ActiveFlag active = make_active_flag();
    runtime::WatchSender exit;
    std::uint16_t port = 0;
  };
  // Starts a host task on a free loopback port, valid for 28'800 seconds (eight hours) of the
  // manual clock. The returned Host keeps the exit sender and shares the active flag, so a test
  // can signal the task and watch it end.
  Host start_host(std::uint16_t game_port, unsigned max_players = 20, const std::string& token = kRoomToken) {
    Host host;
    auto listener = bind_listener("127.0.0.1", 0);
    EXPECT_TRUE(listener) << listener.error();
    host.port = listener->port();
    auto [stop_sender, stop_receiver] = runtime::make_watch(false);
    auto [exit_sender, exit_receiver] = runtime::make_watch(false);
    host.exit = std::move(exit_sender);
    P2pHostInputs inputs{std::move(*listener),
                         *p2p_key(token),
                         game_port,
                         clock->unix_seconds() + 28'800,
                         std::make_shared<runtime::FifoSemaphore>(p2p_host_permits(max_players)),
                         std::nullopt,
                         std::move(exit_receiver),
                         host.active,
                         std::move(stop_receiver)};
    auto task = start_p2p_host(network, std::move(inputs), settings);
    host.handle.emplace(invite_for(host.port, token), host.active, std::move(stop_sender), std::move(task));
    return host;
  }

  // Uses the same eight hours as start_host, so code and host expire in the same second as long as
  // the clock is not moved between the two calls.
  Invite invite_for(std::uint16_t port, const std::string& token = kRoomToken) {
    return Invite{1, "p2p", "", "", token, "127.0.0.1", port, clock->unix_seconds() + 28'800, "1.20.1"};
  }

  struct Entry {
    std::optional<P2pHandle> handle;
    ActiveFlag active = make_active_flag();
    std::uint16_t port = 0;
  };
  // Each entry gets its own semaphore with kGuestEntryPermits permits, so several entries can load
  // one host past what a single entry would let through.
  Entry start_entry(const Invite& invite) {
    Entry entry;
    auto listener = LoopbackListener::open();
    EXPECT_TRUE(listener) << listener.error();
    entry.port = listener->port();
    auto [stop_sender, stop_receiver] = runtime::make_watch(false);
    P2pGuestInputs inputs{std::move(*listener), invite, std::make_shared<runtime::FifoSemaphore>(kGuestEntryPermits),
                          std::move(stop_receiver), entry.active};
    auto task = start_p2p_guest_entry(network, std::move(inputs), settings);
    entry.handle.emplace(invite, entry.active, std::move(stop_sender), std::move(task));
    return entry;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  P2pSettings settings;
  NetworkThread network;
  // Declared after the network thread and so destroyed before it, which lets the handles go while
  // the thread still exists.
  std::vector<std::shared_ptr<Entry>> entries_;
};

TEST(P2pKey, TokenDigits) {
  struct Case {
    std::string token;
    bool accepted;
  };
  // Exactly 64 hexadecimal digits of either case pass; 63 digits, 66 digits, a letter beyond f and
  // an empty token do not.
  const std::vector<Case> cases = {
      {kRoomToken, true},
      {"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", true},
      {kRoomToken.substr(0, 63), false},
      {kRoomToken + "00", false},
      {"g" + kRoomToken.substr(1), false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto key = p2p_key(c.token);
    EXPECT_EQ(key.has_value(), c.accepted) << c.token;
    if (!key) {
      EXPECT_EQ(key.error(), "点对点联机码凭据无效");
    }
  }
  EXPECT_EQ(*p2p_key(kRoomToken), *p2p_key("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"));
  // Digits are read in pairs: characters 2 and 3 are "11", which makes byte 1 equal 0x11.
  EXPECT_EQ((*p2p_key(kRoomToken))[1], 0x11);
}

TEST(P2pKey, RoomTokensAreTwoFreshUuids) {
  const auto first = new_room_token();
  EXPECT_NE(first, new_room_token());
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A UUID groups its digits 8-4-4-4-12, so without hyphens the version digit is at 8 + 4 = 12,
  // and in the second half at 32 + 12 = 44.
  EXPECT_EQ(first[12], '4') << "version nibble of the first half";
  EXPECT_EQ(first[44], '4') << "version nibble of the second half";
  EXPECT_TRUE(p2p_key(first));
}

TEST_F(P2pTransport, MegabyteEachWayWithHalfClose) {
  SinkReplyGame game;
  auto host = start_host(game.port());
  auto entry = start_entry(invite_for(host.port));
  TcpPeer client(entry.port);
  ASSERT_TRUE(client.connected());
  const auto sent = transport_bytes(1 << 20, 3);
  ASSERT_TRUE(client.write_all(sent));
  client.finish_writing();  // the game answers only once it has read the end of the stream
  std::string answer;
  EXPECT_TRUE(client.read_to_end(20s, &answer));
  EXPECT_EQ(answer.size(), sent.size());
  EXPECT_TRUE(answer == sent) << "1 MiB each way, unchanged";
  EXPECT_EQ(game.connections(), 1);
}

TEST_F(P2pTransport, NoByteReachesTheGameBeforeTheHandshake) {
  EchoGame game;
  auto host = start_host(game.port());
  {
    // Straight to the host's port, game bytes at once: they are read as a
    // wrong proof, the host closes without the status byte.
    TcpPeer eager(host.port);
    ASSERT_TRUE(eager.write_all(transport_bytes(100, 4)));
    std::string got;
    EXPECT_TRUE(eager.read_to_end(5s, &got));
    EXPECT_EQ(got.size(), 40u) << "the challenge only";
  }
  {
    // Through an entry holding another room's code.
    auto entry = start_entry(invite_for(host.port, kOtherRoomToken));
    TcpPeer eager(entry.port);
    ASSERT_TRUE(eager.write_all(transport_bytes(100, 5)));
    std::string got;
    EXPECT_TRUE(eager.read_to_end(5s, &got));
    EXPECT_TRUE(got.empty());
  }
  EXPECT_EQ(game.connections(), 0);
}

TEST_F(P2pTransport, GuestFailures) {
  EchoGame game;
  auto host = start_host(game.port());
  auto host_without_game = start_host(unused_transport_port());
  ScriptedPeerServer other_server("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Accepts and then says nothing, so connecting succeeds and only the 500 ms handshake limit can
  // end the probe.
  ScriptedPeerServer silent_server("");
  const auto closed_host_port = unused_transport_port();

  struct Case {
    const char* what;
    Invite invite;
    std::string message;
  };
  // A wrong token and a closed game port give the guest the same message; the other failures each
  // have their own.
  const std::vector<Case> cases = {
      {"another room's token", invite_for(host.port, kOtherRoomToken), "房主拒绝联机或游戏端口已关闭"},
      {"another server", invite_for(other_server.port()), "该端口没有运行 Quendari 点对点入口"},
      {"a silent peer", invite_for(silent_server.port()), "点对点握手超时"},
      {"game port closed", invite_for(host_without_game.port), "房主拒绝联机或游戏端口已关闭"},
      {"host port closed", invite_for(closed_host_port),
       "房主点对点端口不可达，请让房主重新检测网络或调整防火墙；没有改用中继。"},
  };
  for (const auto& c : cases) {
    auto probed = probe_p2p_host(network, c.invite, settings);
    ASSERT_FALSE(probed) << c.what;
    EXPECT_EQ(probed.error(), c.message) << c.what;
  }
  EXPECT_TRUE(probe_p2p_host(network, invite_for(host.port), settings));
  EXPECT_TRUE(becomes_true([&] { return game.connections() == 1; }));
  // The count has already reached 1; the pause gives a late extra connection time to appear before
  // it is counted again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(game.connections(), 1) << "only the proven guest reached the game";
}

TEST_F(P2pTransport, HostRefusesAWrongProofWithoutAStatusByte) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  auto listener = bind_listener("127.0.0.1", 0);
  const auto port = listener->port();
  auto acceptor = std::make_shared<tcp::acceptor>(network.context(), tcp::v4(), listener->release());
  // The lambda takes the acceptor and key as parameters, which the coroutine frame keeps; captures
  // would die with the temporary lambda while the coroutine is still suspended.
  auto host_result = asio::co_spawn(
      network.context(),
      [](std::shared_ptr<tcp::acceptor> acceptor, P2pKey key) -> asio::awaitable<Status> {
        auto [ec, socket] = co_await acceptor->async_accept(nothrow);
        if (ec) co_return fail("accept");
        auto result = co_await p2p_handshake(socket, key, HandshakeRole::host, 2s);
        close_quietly(socket);
        co_return result;
      }(acceptor, *p2p_key(kRoomToken)),
      asio::use_future);
  TcpPeer guest(port);
  const auto greeting = guest.read_up_to(40, 5s);
  ASSERT_EQ(greeting.size(), 40u);
  // The 40 bytes are 8 fixed ones and 32 more. The explicit length keeps the zero byte at the end
  // of the literal in the comparison.
  EXPECT_EQ(greeting.substr(0, 8), std::string("QDRP2P1\0", 8));
  // The proof is computed over the right greeting with the wrong key, so the key alone makes it
  // fail.
  const auto proof = handshake_proof(*p2p_key(kOtherRoomToken), greeting);
  ASSERT_TRUE(guest.write_all(std::string_view(reinterpret_cast<const char*>(proof.data()), proof.size())));
  std::string after;
  EXPECT_TRUE(guest.read_to_end(5s, &after));
  EXPECT_TRUE(after.empty()) << "no status byte";
  auto result = host_result.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "点对点联机码校验失败");
}

TEST_F(P2pTransport, GuestEntryServesFourGameConnections) {
  EchoGame game;
  auto host = start_host(game.port());
  auto entry = start_entry(invite_for(host.port));
  std::vector<std::unique_ptr<TcpPeer>> playing;
  // Each echo is awaited before the next connection opens, which proves that the earlier ones hold
  // their permits when the fifth arrives.
  for (int i = 0; i < 4; ++i) {
    playing.push_back(std::make_unique<TcpPeer>(entry.port));
    ASSERT_TRUE(playing.back()->write_all("ping"));
    ASSERT_EQ(playing.back()->read_up_to(4, 5s), "ping") << i;
  }
  TcpPeer fifth(entry.port);
  EXPECT_TRUE(fifth.read_to_end(5s)) << "closed at once";
  playing.pop_back();
  // The permit comes back only after the entry has noticed the close, and a refused connection
  // stays refused, so each try opens a new one.
  EXPECT_TRUE(becomes_true([&] {
    TcpPeer next(entry.port);
    return next.write_all("pong") && next.read_up_to(4, 1s) == "pong";
  })) << "a freed permit serves a new connection";
}

TEST_F(P2pTransport, HostWithTwoPlayersServesSixGuests) {
  // The values fit a player count held to the range 1 to 20, plus four: 0 and 1 give 5, 255 gives
  // 24, and the host below with 2 gives 6.
  EXPECT_EQ(p2p_host_permits(0), 5u);
  EXPECT_EQ(p2p_host_permits(1), 5u);
  EXPECT_EQ(p2p_host_permits(20), 24u);
  EXPECT_EQ(p2p_host_permits(255), 24u);
  EchoGame game;
  auto host = start_host(game.port(), 2);
  std::vector<std::unique_ptr<TcpPeer>> playing;
  for (int i = 0; i < 6; ++i) {
    // Entries of their own, so the host's permits are what is counted.
    auto entry = std::make_shared<Entry>(start_entry(invite_for(host.port)));
    playing.push_back(std::make_unique<TcpPeer>(entry->port));
    ASSERT_TRUE(playing.back()->write_all("ping"));
    ASSERT_EQ(playing.back()->read_up_to(4, 5s), "ping") << i;
    entries_.push_back(entry);
  }
  // A probe is a guest like the others and needs a permit of its own, so it fails while six are in
  // use.
  EXPECT_FALSE(probe_p2p_host(network, invite_for(host.port), settings)) << "the seventh is closed at once";
  playing.pop_back();
  EXPECT_TRUE(becomes_true([&] { return probe_p2p_host(network, invite_for(host.port), settings).has_value(); }));
}

TEST_F(P2pTransport, ExpiredInviteEndsTheEntryAtItsFirstTick) {
  // The entry ends before any connection comes in, so host port 1 is never dialled.
  auto invite = invite_for(1);
  invite.expires = clock->unix_seconds() - 3600;
  auto entry = start_entry(invite);
  EXPECT_TRUE(entry.handle->task().wait_finished(2s));
  EXPECT_FALSE(entry.active->load());
  TcpPeer late(entry.port);
  EXPECT_FALSE(late.connected()) << "the listener is closed";
}

TEST_F(P2pTransport, HostEndsWithinATickOfItsExpiryOrExitSignal) {
  EchoGame game;
  auto expiring = start_host(game.port());
  auto exiting = start_host(game.port());
  // Four ticks of 50 ms pass, which shows that a host survives its ticks when neither reason to
  // end applies.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(expiring.active->load());
  exiting.exit.set(true);
  EXPECT_TRUE(exiting.handle->task().wait_finished(2s));
  EXPECT_FALSE(exiting.active->load());
  EXPECT_TRUE(expiring.active->load());
  // Moves the clock exactly onto the expiry second, so the host has to treat now == expires as
  // expired.
  clock->advance(std::chrono::seconds(28'800));
  EXPECT_TRUE(expiring.handle->task().wait_finished(2s));
  EXPECT_FALSE(expiring.active->load());
}

TEST_F(P2pTransport, StopClosesOpenConnectionsAndClearsTheFlag) {
  EchoGame game;
  auto host = start_host(game.port());
  auto entry = start_entry(invite_for(host.port));
  TcpPeer player(entry.port);
  ASSERT_TRUE(player.write_all("ping"));
  ASSERT_EQ(player.read_up_to(4, 5s), "ping");
  auto host_active = host.active;
  // Stops the host first while the entry still runs, so the end the player sees has travelled
  // through the entry.
  EXPECT_TRUE(stop_p2p(std::move(*host.handle), 5s));
  EXPECT_FALSE(host_active->load());
  EXPECT_TRUE(player.read_to_end(5s)) << "the game connection ended with the host";
  auto entry_active = entry.active;
  EXPECT_TRUE(stop_p2p(std::move(*entry.handle), 5s));
  EXPECT_FALSE(entry_active->load());
  TcpPeer late(entry.port);
  EXPECT_FALSE(late.connected());
}

}  // namespace
}  // namespace quendari::multiplayer
