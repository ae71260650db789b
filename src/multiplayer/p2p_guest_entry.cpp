/*
 * Accepts game connections on a loopback listener, pairs each with a freshly handshaken connection
 * to the host, and copies bytes between them. The accept loop, the expiry tick and the stop poll
 * share one EntryRun, and whichever sees a reason to finish calls end(). That call just sets a
 * flag and cancels waits; run_p2p_guest_entry wakes from it and does the cleanup. An aborted scope
 * instead closes the sockets through registered hooks and skips that cleanup.
 */
#include "multiplayer/p2p_guest_entry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "multiplayer/held_permit.hpp"
#include "multiplayer/p2p_handshake.hpp"
#include "multiplayer/p2p_key.hpp"
#include "multiplayer/stop_poll.hpp"
#include "multiplayer/stream_forward.hpp"
#include "multiplayer/tcp_connect.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using SocketPtr = std::shared_ptr<tcp::socket>;

namespace {

// Shared by the coroutines of one entry, which keep it alive through their shared pointers. The
// "ended" timer is set to the far future and serves as an event: its cancellation is the signal.
struct EntryRun {
  P2pGuestInputs in;
  P2pSettings settings;
  tcp::acceptor acceptor;
  asio::steady_timer tick;
  asio::steady_timer ended;
  bool ending = false;

  void end() {
    if (ending) return;
    ending = true;
    error_code ignored;
    acceptor.cancel(ignored);
    tick.cancel();
    ended.cancel();
  }
};

asio::awaitable<void> serve_p2p_guest_connection(SocketPtr game, Invite invite, std::shared_ptr<HeldPermit> permit,
                                                 P2pSettings settings, ScopePtr scope) {
  // An abort closes the socket, which makes a pending read or write on it fail and lets this
  // coroutine finish.
  scope->add([game] { close_quietly(*game); });
  auto host = co_await connect_p2p_host(std::move(invite), settings, scope);
  if (host && !scope->aborted()) co_await forward_streams(game, *host);
  close_quietly(*game);
  if (host) close_quietly(**host);
  // Drops the reference to the permit after both sockets are closed, so a slot is not reused while
  // its connection is still open.
  permit.reset();
}

asio::awaitable<void> accept_game_connections(std::shared_ptr<EntryRun> run, ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec, socket] = co_await run->acceptor.async_accept(nothrow);
    // Checked before the error code, because end() and an abort both surface here as a failed
    // accept.
    if (run->ending || scope->aborted()) co_return;
    if (ec) {
      run->end();
      co_return;
    }
    // Does not wait for a slot: with 4 permits, a fifth simultaneous game connection is closed at
    // once and the loop goes on accepting.
    auto permit = run->in.permits->try_acquire();
    if (!permit) {
      close_quietly(socket);
      continue;
    }
    auto held = std::make_shared<HeldPermit>(HeldPermit{run->in.permits, std::move(*permit)});
    asio::co_spawn(executor,
                   serve_p2p_guest_connection(std::make_shared<tcp::socket>(std::move(socket)), run->in.invite,
                                              std::move(held), run->settings, scope->child()),
                   asio::detached);
  }
}

asio::awaitable<void> tick_entry(std::shared_ptr<EntryRun> run, ScopePtr scope) {
  for (;;) {
    if (run->ending || scope->aborted()) co_return;
    // The code is already over in the second it names: with expires at 1000, 999 continues and
    // 1000 ends. Connections still running are cut too, through abort_children, and the end can
    // come up to one tick late.
    if (unix_secs_from(run->settings.clock->now()) >= run->in.invite.expires) {
      run->end();
      co_return;
    }
    run->tick.expires_after(run->settings.tick);
    co_await run->tick.async_wait(nothrow);
  }
}

asio::awaitable<void> run_p2p_guest_entry(std::shared_ptr<EntryRun> run, ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  scope->add([run] {
    error_code ignored;
    run->acceptor.close(ignored);
    run->tick.cancel();
    run->ended.cancel();
  });
  asio::co_spawn(executor, accept_game_connections(run, scope), asio::detached);
  asio::co_spawn(executor, tick_entry(run, scope), asio::detached);
  asio::co_spawn(executor,
                 poll_stop_signal(run->in.stop, scope, [run] { return run->ending; }, [run] { run->end(); }),
                 asio::detached);
  // Cancelling a timer wakes only a wait that is already pending, so an end() that came earlier
  // must be caught by the flag.
  if (!run->ending && !scope->aborted()) co_await run->ended.async_wait(nothrow);
  if (scope->aborted()) co_return;
  scope->abort_children();
  run->in.active->store(false);
  error_code ignored;
  run->acceptor.close(ignored);
}

}  // namespace

// Each failure after the connect closes the socket before returning its message, so a caller owns
// a connection only on success. The connect and the handshake have separate limits, and the worst
// case is their sum.
asio::awaitable<Result<SocketPtr>> connect_p2p_host(Invite invite, P2pSettings settings, ScopePtr scope) {
  auto outcome = co_await connect_with_timeout(invite.host, invite.port, settings.host_connect, scope);
  if (outcome.kind == ConnectOutcome::Kind::timed_out) co_return fail(kHostConnectTimedOut);
  if (outcome.kind != ConnectOutcome::Kind::connected) co_return fail(kHostUnreachable);
  auto host = outcome.socket;
  scope->add([host] { close_quietly(*host); });
  error_code ignored;
  host->set_option(tcp::no_delay(true), ignored);
  auto key = p2p_key(invite.token);
  if (!key) {
    close_quietly(*host);
    co_return fail(key.error());
  }
  auto shaken = co_await p2p_handshake(*host, *key, HandshakeRole::guest, settings.handshake);
  if (!shaken) {
    close_quietly(*host);
    co_return fail(shaken.error());
  }
  co_return host;
}

Status probe_p2p_host(NetworkThread& network, const Invite& invite, const P2pSettings& settings) {
  // The lambda takes its values as parameters because a coroutine copies those into its frame;
  // captures would vanish with the temporary lambda.
  auto connected = wait_on(network, [](Invite invite, P2pSettings settings) -> asio::awaitable<Status> {
    auto host = co_await connect_p2p_host(std::move(invite), std::move(settings), std::make_shared<TaskScope>());
    if (!host) co_return fail(host.error());
    close_quietly(**host);
    co_return ok();
  }(invite, settings));
  return connected;
}

LinkTask start_p2p_guest_entry(NetworkThread& network, P2pGuestInputs inputs, P2pSettings settings) {
  auto& context = network.context();
  // Ownership of the descriptor passes to the acceptor. The listener moved into the run then holds
  // -1 and will not close it a second time.
  const int fd = inputs.listener.release();
  auto run = std::make_shared<EntryRun>(EntryRun{std::move(inputs), std::move(settings),
                                                 tcp::acceptor(context, tcp::v4(), fd), asio::steady_timer(context),
                                                 asio::steady_timer(context, asio::steady_timer::time_point::max()),
                                                 false});
  return spawn_task(network, [&](ScopePtr scope) { return run_p2p_guest_entry(std::move(run), std::move(scope)); });
}

}  // namespace quendari::multiplayer
