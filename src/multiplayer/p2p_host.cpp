/*
 * Admits guests to a local game: each accepted connection must prove the room key before the game
 * port is contacted, and then bytes are copied both ways. The accept loop, the tick and the stop
 * poll share a HostRun; whichever finds a reason to finish calls end(), and run_p2p_host then
 * wakes and cleans up in order. The tick also renews the router's port mapping, whose blocking
 * requests run on a worker and come back through the lifeline. An aborted scope closes sockets
 * through its hooks and skips the ordered cleanup.
 */
#include "multiplayer/p2p_host.hpp"

#include <algorithm>
#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "multiplayer/held_permit.hpp"
#include "multiplayer/link_scope.hpp"
#include "multiplayer/network_work.hpp"
#include "multiplayer/p2p_handshake.hpp"
#include "multiplayer/stop_poll.hpp"
#include "multiplayer/stream_forward.hpp"
#include "multiplayer/tcp_connect.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

struct HostRun {
  P2pHostInputs in;
  P2pSettings settings;
  std::shared_ptr<NetworkLifeline> lifeline;
  tcp::acceptor acceptor;
  asio::steady_timer tick;
  asio::steady_timer ended;  // its cancel wakes the task for its ending
  bool ending = false;
  std::chrono::steady_clock::time_point last_mapping;

  // Repeated calls do nothing. The first one wakes the waiting coroutines, but closing the
  // listener and releasing the mapping are left to run_p2p_host.
  void end() {
    if (ending) return;
    ending = true;
    error_code ignored;
    acceptor.cancel(ignored);
    tick.cancel();
    ended.cancel();
  }
};

// One admitted guest: the handshake, the game, the status byte, the bytes.
asio::awaitable<void> run_p2p_guest(std::shared_ptr<tcp::socket> guest, std::shared_ptr<HeldPermit> permit,
                                    P2pKey key, std::uint16_t game_port, P2pSettings settings, ScopePtr scope) {
  scope->add([guest] { close_quietly(*guest); });
  auto shaken = co_await p2p_handshake(*guest, key, HandshakeRole::host, settings.handshake);
  if (!shaken || scope->aborted()) {
    close_quietly(*guest);
    co_return;
  }
  // Reached only with a valid proof, so a guest without the key causes no connection to the game.
  auto game = co_await connect_with_timeout("127.0.0.1", game_port, settings.game_connect, scope);
  if (game.kind != ConnectOutcome::Kind::connected || scope->aborted()) {
    close_quietly(*guest);
    co_return;
  }
  scope->add([socket = game.socket] { close_quietly(*socket); });
  // Sent once the game connection stands, because the guest's handshake is still waiting for it.
  // The game connect therefore also uses up part of the guest's handshake limit.
  const unsigned char ready = kHostReady;
  auto [ec, written] = co_await asio::async_write(*guest, asio::buffer(&ready, 1), nothrow);
  if (!ec) co_await forward_streams(guest, game.socket);
  close_quietly(*guest);
  close_quietly(*game.socket);
  // The permit goes back after both sockets are closed; on the early returns the end of the
  // coroutine drops it.
  permit.reset();
}

asio::awaitable<void> accept_guests(std::shared_ptr<HostRun> run, ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec, socket] = co_await run->acceptor.async_accept(nothrow);
    // Comes before the error check, since end() and an abort both show up as a failed accept.
    if (run->ending || scope->aborted()) co_return;
    if (ec) {
      run->end();
      co_return;
    }
    auto permit = run->in.permits->try_acquire();
    if (!permit) {
      close_quietly(socket);  // every permit is taken
      continue;
    }
    auto held = std::make_shared<HeldPermit>(HeldPermit{run->in.permits, std::move(*permit)});
    asio::co_spawn(executor,
                   run_p2p_guest(std::make_shared<tcp::socket>(std::move(socket)), std::move(held), run->in.key,
                                 run->in.game_port, run->settings, scope->child()),
                   asio::detached);
  }
}

asio::awaitable<void> tick_host(std::shared_ptr<HostRun> run, ScopePtr scope) {
  auto& clock = *run->settings.clock;
  for (;;) {
    if (run->ending || scope->aborted()) co_return;
    // Expiry follows the wall clock, because the code names a point in time, while the mapping's
    // age below uses the steady clock and is unaffected by clock changes.
    const bool expired = unix_secs_from(clock.now()) >= run->in.expires;
    if (expired || run->in.exit_signal.value() || run->in.stop.value()) {
      run->end();
      co_return;
    }
    if (clock.steady_now() - run->last_mapping >= kMappingRenewalAge) {
      if (!run->in.mapping) {
        // With no mapping there is nothing to renew; moving the mark makes this branch wait
        // another full renewal age.
        run->last_mapping = clock.steady_now();
      } else {
        // Built before the await: g++ 12 mishandles a capturing lambda inside a co_await expression.
        const PortMapping& m = *run->in.mapping;
        // Captures copies, because the request runs on a worker thread and may outlast this wait.
        std::function<Status()> renew = [gateway = m.gateway, external = m.external_port, address = m.local_address,
                                         port = m.local_port, description = m.description] {
          return platform::upnp::add_port_mapping(gateway, external, address, port, description, kMappingLeaseSeconds);
        };
        auto renewed = co_await await_blocking<Status>(run->lifeline, std::move(renew), run->settings.renewal, scope);
        // The room may have ended during the request, when the tick timer had no wait to cancel.
        if (run->ending || scope->aborted()) co_return;
        // An empty result means the request threw or gave no answer within the limit; a filled one
        // can still hold the router's failure. Either ends the room.
        if (!renewed || !*renewed) {
          run->end();
          co_return;
        }
        run->last_mapping = clock.steady_now();
      }
    }
    run->tick.expires_after(run->settings.tick);
    co_await run->tick.async_wait(nothrow);
  }
}

asio::awaitable<void> run_p2p_host(std::shared_ptr<HostRun> run, ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  scope->add([run] {
    error_code ignored;
    run->acceptor.close(ignored);
    run->tick.cancel();
    run->ended.cancel();
  });
  asio::co_spawn(executor, accept_guests(run, scope), asio::detached);
  asio::co_spawn(executor, tick_host(run, scope), asio::detached);
  asio::co_spawn(executor,
                 poll_stop_signal(run->in.stop, scope, [run] { return run->ending; }, [run] { run->end(); }),
                 asio::detached);
  // The flag check catches an end() that came before this wait, since cancelling a timer does not
  // affect later waits.
  if (!run->ending && !scope->aborted()) co_await run->ended.async_wait(nothrow);
  if (scope->aborted()) co_return;

  run->in.active->store(false);
  // Cuts the guests' connections through their child scopes, while this scope stays usable for the
  // release request below.
  scope->abort_children();
  if (run->in.mapping) {
    run->in.mapping->active = false;
    std::function<Status()> release = [gateway = run->in.mapping->gateway, external = run->in.mapping->external_port] {
      return platform::upnp::delete_port_mapping(gateway, external);
    };
    // The outcome is ignored: a refused or late deletion delays the ending by at most the release
    // limit and does not prevent it.
    co_await await_blocking<Status>(run->lifeline, std::move(release), run->settings.release, scope);
  }
  error_code ignored;
  run->acceptor.close(ignored);
}

}  // namespace

// Allows four connections beyond the player count, which is first clamped to 1 to 20: 8 players
// give 12 permits and 50 give 24. Zero is handled like one player and gives 5.
std::size_t p2p_host_permits(unsigned max_players) {
  if (max_players == 0) return 5;
  return std::clamp(max_players, 1u, 20u) + 4;
}

LinkTask start_p2p_host(NetworkThread& network, P2pHostInputs inputs, P2pSettings settings) {
  auto& context = network.context();
  // The acceptor must be told the same address family the descriptor was opened with.
  const bool ipv6 = inputs.listener.ipv6();
  const int fd = inputs.listener.release();
  // Counts as the last mapping time, so the first renewal falls due one renewal age after the
  // start.
  auto started = settings.clock->steady_now();
  auto run = std::make_shared<HostRun>(HostRun{std::move(inputs), std::move(settings), network.lifeline(),
                                               tcp::acceptor(context, ipv6 ? tcp::v6() : tcp::v4(), fd),
                                               asio::steady_timer(context),
                                               asio::steady_timer(context, asio::steady_timer::time_point::max()),
                                               false, started});
  return spawn_task(network, [&](ScopePtr scope) { return run_p2p_host(std::move(run), std::move(scope)); });
}

}  // namespace quendari::multiplayer
