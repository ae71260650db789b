#include "platform/channel/http_channel.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/compact_json.hpp"
#include "platform/channel/channel_event_listener.hpp"
#include "platform/close_on_exec.hpp"
#include "platform/channel/http_channel_server.hpp"

namespace quendari::platform {

namespace {

// Beyond the connection cap: a short answer if the socket takes it at once,
// then the connection is closed; the I/O thread never waits on it.
void refuse_busy(tcp::socket socket) {
  static constexpr std::string_view busy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(busy.data(), busy.size()), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

void HttpChannel::Server::accept() {
  acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!ec) {
      set_close_on_exec(socket.native_handle());
      if (sessions.load() >= options.max_connections) {
        refuse_busy(std::move(socket));
      } else {
        start_http_session(*this, std::move(socket));
      }
      accept();
      return;
    }
    // Out of descriptors and the like: try again shortly instead of spinning.
    accept_retry.expires_after(std::chrono::milliseconds(50));
    accept_retry.async_wait([this](boost::system::error_code wait_ec) {
      if (!wait_ec) accept();
    });
  });
}

Result<std::shared_ptr<HttpChannel>> HttpChannel::start(Options options) {
  if (options.token.empty()) return fail("command channel: a token is required");
  const std::uint16_t wanted = options.port;
  auto server = std::make_shared<Server>(std::move(options));
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), wanted);
  server->acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_close_on_exec(server->acceptor.native_handle());
  if (!ec) server->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) server->acceptor.bind(endpoint, ec);
  if (!ec) server->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) server->port = server->acceptor.local_endpoint(ec).port();
  if (ec) return fail(fmt::format("command channel: cannot listen on 127.0.0.1:{}: {}", wanted, ec.message()));

  server->accept();
  server->thread = std::thread([io = server->io] {
    for (;;) {
      try {
        io->run();
        return;
      } catch (...) {
        // A handler's failure ends that connection, never the channel.
      }
    }
  });
  return std::shared_ptr<HttpChannel>(new HttpChannel(std::move(server)));
}

HttpChannel::HttpChannel(std::shared_ptr<Server> server) : server_(std::move(server)) {}

HttpChannel::~HttpChannel() { stop(); }

std::uint16_t HttpChannel::port() const { return server_->port; }

std::string HttpChannel::origin() const { return fmt::format("http://127.0.0.1:{}", server_->port); }

std::string HttpChannel::address() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", server_->port, server_->options.token);
}

void HttpChannel::publish(std::string_view event, const nlohmann::ordered_json& payload) {
  if (server_->stopped.load()) return;
  auto message = std::make_shared<const std::string>(format_event(event, payload));
  // Only a hand-over to the I/O thread: a slow listener never holds up the caller.
  asio::post(*server_->io, [server = server_.get(), message] {
    auto listeners = server->listeners;  // a push may drop a listener from the set
    for (auto& listener : listeners) listener->push(message);
  });
}

void HttpChannel::stop() {
  std::lock_guard lock(server_->stop_mutex);
  if (server_->stopped.exchange(true)) return;
  if (!server_->thread.joinable()) return;
  asio::post(*server_->io, [server = server_.get()] {
    boost::system::error_code ignored;
    server->acceptor.close(ignored);
    server->accept_retry.cancel();
    auto listeners = server->listeners;
    for (auto& listener : listeners) listener->close();
    server->io->stop();
  });
  server_->thread.join();
}

std::string format_event(std::string_view event, const nlohmann::ordered_json& payload) {
  // A line break in the name would end the field early; our names have none.
  std::string name;
  for (char c : event)
    if (c != '\n' && c != '\r') name += c;
  // Compact JSON has no raw line breaks, so one data line carries it whole.
  return fmt::format("event: {}\ndata: {}\n\n", name, compact_json(payload));
}

}  // namespace quendari::platform
