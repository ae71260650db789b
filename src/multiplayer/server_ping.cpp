// The ping runs on an I/O context of its own on the calling thread, so one
// deadline bounds it without touching the transports' network thread. Names
// are resolved on a pool thread: a resolver that hangs past the deadline only
// keeps that thread, never the caller.
#include "multiplayer/server_ping.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "launch/server_address.hpp"
#include "multiplayer/status_packet.hpp"
#include "multiplayer/status_report.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Endpoints = std::vector<tcp::endpoint>;
using steady = std::chrono::steady_clock;

// Awaited operations return their error code as the first tuple element instead of throwing, which
// lets each step below map its failure to its own message.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// The system resolver's addresses in its order; an empty list when the name
// does not resolve. Nothing when the deadline came first.
std::optional<Endpoints> resolve_before(const std::string& host, std::uint16_t port, steady::time_point deadline) {
  // The pool task shares ownership of the promise and copies host and port, because it may still
  // be running after the deadline has made this function return.
  auto promise = std::make_shared<std::promise<Endpoints>>();
  auto future = promise->get_future();
  runtime::spawn_blocking([promise, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once per type, and each would be
    // tried in turn.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    Endpoints endpoints;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) == 0) {
      for (auto* it = found; it; it = it->ai_next) {
        if (it->ai_family != AF_INET && it->ai_family != AF_INET6) continue;
        tcp::endpoint endpoint;
        std::memcpy(endpoint.data(), it->ai_addr, it->ai_addrlen);
        endpoints.push_back(endpoint);
      }
      ::freeaddrinfo(found);
    }
    // Set after a failed lookup too: the empty list tells "does not resolve" apart from "too
    // late".
    promise->set_value(std::move(endpoints));
  });
  if (future.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Connects, sends the request and reads the answer packet's bytes.
awaitable<Result<std::string>> exchange(Endpoints endpoints, std::string request) {
  tcp::socket socket(co_await asio::this_coro::executor);
  error_code ec = asio::error::host_not_found;
  for (const auto& endpoint : endpoints) {
    error_code ignored;
    // Connecting opens the socket for the endpoint's family, so a failed attempt must be closed
    // before the next can use the other one, such as ::1 and then 127.0.0.1.
    socket.close(ignored);
    std::tie(ec) = co_await socket.async_connect(endpoint, nothrow);
    if (!ec) break;
  }
  if (ec) co_return fail(kPingConnectFailed);
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);

  auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(request), nothrow);
  if (write_ec) co_return fail(kPingSendFailed);

  PacketLengthReader length;
  // The length is a varint of unknown size, so it is read byte by byte; a larger read could
  // swallow the start of the body.
  for (;;) {
    std::uint8_t byte = 0;
    auto [read_ec, got] = co_await asio::async_read(socket, asio::buffer(&byte, 1), nothrow);
    if (read_ec) co_return fail(kPingLengthIncomplete);
    const auto step = length.feed(byte);
    if (step == PacketLengthReader::Step::invalid) co_return fail(kStatusBadLengthVarint);
    if (step == PacketLengthReader::Step::done) break;
  }
  // Checked before the buffer is allocated, so a peer cannot make it arbitrarily large by
  // announcing a huge length.
  if (length.length() < kStatusPacketMin || length.length() > kStatusPacketMax) co_return fail(kStatusPacketTooLarge);

  std::string packet(length.length(), '\0');
  // Completes without an error only when the whole buffer is filled; a stream that ends early is
  // an interruption.
  auto [body_ec, body_size] = co_await asio::async_read(socket, asio::buffer(packet), nothrow);
  if (body_ec) co_return fail(kPingBodyInterrupted);
  co_return packet;
}

}  // namespace

Result<nlohmann::json> ping_server(std::string_view address, std::chrono::milliseconds limit) {
  auto server = launch::parse_server_address(address);
  if (!server) return fail(server.error());
  const auto started = steady::now();
  // Fixed once for all steps: with a limit of 5 s, a lookup that takes 2 s leaves 3 s for the
  // exchange.
  const auto deadline = started + limit;

  auto endpoints = resolve_before(server->host, server->port, deadline);
  if (!endpoints) return fail(kPingTimedOut);
  if (endpoints->empty()) return fail(kPingConnectFailed);

  // Empty means the deadline came first, an error names the step that failed, and a value holds
  // the packet. It is declared outside the block because the handler writes to it.
  std::optional<Result<std::string>> packet;
  {
    // Leaving this block closes the connection, finished or not.
    asio::io_context io;
    asio::co_spawn(io, exchange(std::move(*endpoints), status_request(server->host, server->port)),
                   [&packet](std::exception_ptr error, Result<std::string> got) {
                     packet = error ? Result<std::string>(fail(kPingConnectFailed)) : std::move(got);
                   });
    // Returns early once the exchange has finished. The handler runs on this thread, so the packet
    // needs no lock.
    io.run_until(deadline);
  }
  if (!packet) return fail(kPingTimedOut);
  if (!*packet) return fail(packet->error());

  auto answer = read_status_packet(**packet);
  if (!answer) return fail(answer.error());
  // Covers name lookup, connecting and decoding as well as the network round trip.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - started);
  return status_report(address, *server, *answer, static_cast<std::uint64_t>(elapsed.count()));
}

}  // namespace quendari::multiplayer
