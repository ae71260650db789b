/*
 * Opens a TCP connection under one deadline that spans name resolution and the connect attempts.
 * The deadline and the scope's abort act alike: they cancel the resolver and close the socket, so
 * the pending step ends with an error. The coroutine then tells the causes apart by the scope and
 * a shared flag.
 */
#include "multiplayer/tcp_connect.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace quendari::multiplayer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

void close_quietly(tcp::socket& socket) {
  error_code ignored;
  socket.close(ignored);
}

asio::awaitable<ConnectOutcome> connect_with_timeout(std::string host, std::uint16_t port,
                                                     std::chrono::milliseconds limit, ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  auto socket = std::make_shared<tcp::socket>(executor);
  auto resolver = std::make_shared<tcp::resolver>(executor);
  auto deadline = std::make_shared<asio::steady_timer>(executor, limit);
  auto timed_out = std::make_shared<bool>(false);
  // The handler may run after the coroutine has ended, so it shares ownership of what it touches.
  // A cancelled timer calls it with an error, and it then leaves the socket alone.
  deadline->async_wait([socket, resolver, timed_out](error_code ec) {
    if (ec) return;
    *timed_out = true;
    resolver->cancel();
    close_quietly(*socket);
  });
  scope->add([socket, resolver, deadline] {
    resolver->cancel();
    deadline->cancel();
    close_quietly(*socket);
  });

  ConnectOutcome outcome;
  auto [resolve_ec, addresses] = co_await resolver->async_resolve(host, std::to_string(port), nothrow);
  error_code ec = resolve_ec;
  if (!ec && !scope->aborted()) std::tie(ec, std::ignore) = co_await asio::async_connect(*socket, addresses, nothrow);
  deadline->cancel();
  // Abort and time-out are tested before ec, since both also show up as an error there. A deadline
  // that fired just as the connect succeeded counts as timed out, because the socket is already
  // closed.
  if (scope->aborted()) {
    outcome.error = asio::error::operation_aborted;
  } else if (*timed_out) {
    outcome.kind = ConnectOutcome::Kind::timed_out;
  } else if (ec) {
    outcome.error = ec;
  } else {
    outcome.kind = ConnectOutcome::Kind::connected;
    outcome.socket = socket;
  }
  if (outcome.kind != ConnectOutcome::Kind::connected) close_quietly(*socket);
  co_return outcome;
}

}  // namespace quendari::multiplayer
