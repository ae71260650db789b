/*
 * Relays bytes between two sockets with one copying coroutine per direction. A clean end of stream
 * is passed on as a half-close, while an error closes both sockets, which also makes the opposite
 * direction fail and end. The caller resumes after both directions are done.
 */
#include "multiplayer/stream_forward.hpp"

#include <array>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>

#include "multiplayer/link_scope.hpp"
#include "multiplayer/tcp_connect.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

asio::awaitable<void> copy_one_way(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  std::array<char, kForwardBuffer> block;
  for (;;) {
    auto [read_ec, size] = co_await from->async_read_some(asio::buffer(block), nothrow);
    if (read_ec == asio::error::eof) {
      error_code ignored;
      to->shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (read_ec) break;
    // Completes only when the whole block is written or an error occurs, so the buffer is free for
    // the next read and a slow receiver holds back the reading.
    auto [write_ec, written] = co_await asio::async_write(*to, asio::buffer(block.data(), size), nothrow);
    if (write_ec) break;
  }
  // An error ends the other direction too.
  close_quietly(*from);
  close_quietly(*to);
}

}  // namespace

asio::awaitable<void> forward_streams(std::shared_ptr<tcp::socket> a, std::shared_ptr<tcp::socket> b) {
  using namespace asio::experimental::awaitable_operators;
  error_code ignored;
  a->set_option(tcp::no_delay(true), ignored);
  b->set_option(tcp::no_delay(true), ignored);
  // Errors arrive as values and not as exceptions, so the operator cancels neither side; closing
  // the sockets is what ends the other copy.
  co_await (copy_one_way(a, b) && copy_one_way(b, a));
  close_quietly(*a);
  close_quietly(*b);
}

}  // namespace quendari::multiplayer
