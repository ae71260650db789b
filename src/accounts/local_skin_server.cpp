#include "accounts/local_skin_server.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "core/system_error.hpp"
#include "platform/close_on_exec.hpp"

namespace quendari::accounts {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Failures that concern one connection or a passing shortage: the listener
// pauses briefly and goes on accepting, so skins stay served for the session.
bool transient_accept_error(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Server> server);
  void start();

 private:
  void read();
  void respond();
  void finish();

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<Server> server_;
  std::array<char, kLocalSkinRequestBuffer> buffer_{};
  std::size_t filled_ = 0;
  bool finished_ = false;
};

class Server final : public LocalSkinServer, public std::enable_shared_from_this<Server> {
 public:
  explicit Server(std::chrono::milliseconds read_limit)
      : acceptor_(io_), retry_(io_), read_limit_(read_limit) {}

  Status bind() {
    error_code ec;
    const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(loopback.protocol(), ec);
    if (!ec) platform::set_close_on_exec(acceptor_.native_handle());
    if (!ec) acceptor_.bind(loopback, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("无法启动本机皮肤服务");
    const auto endpoint = acceptor_.local_endpoint(ec);
    if (ec) return fail(system_error_text(ec.value()));
    port_ = endpoint.port();
    return ok();
  }

  std::uint16_t port() const override { return port_; }

  void start(std::shared_ptr<const LocalSkinRoutes> routes) override {
    routes_ = std::move(routes);
    accept();
    started_ = true;
    // The thread keeps the server alive until the listener is closed and the
    // last connection has been answered.
    std::thread([self = shared_from_this()] { self->io_.run(); }).detach();
  }

  void stop() override {
    if (!started_ || io_.stopped()) {
      close_listener();
      return;
    }
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    asio::post(io_, [self = shared_from_this(), closed] {
      self->close_listener();
      closed->set_value();
    });
    // The loop may have ended on its own just now; then nobody else uses the listener.
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) close_listener();
  }

  const LocalSkinRoutes& routes() const { return *routes_; }
  std::chrono::milliseconds read_limit() const { return read_limit_; }
  asio::io_context& io() { return io_; }
  void give_back_permit() { ++permits_; }

 private:
  void close_listener() {
    error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
      if (!self->acceptor_.is_open() || ec == asio::error::operation_aborted) return;
      if (ec) {
        if (!transient_accept_error(ec)) {
          self->close_listener();
          return;
        }
        self->retry_.expires_after(std::chrono::milliseconds(50));
        self->retry_.async_wait([self](const error_code& waited) {
          if (!waited && self->acceptor_.is_open()) self->accept();
        });
        return;
      }
      platform::set_close_on_exec(socket.native_handle());
      if (self->permits_ > 0) {
        --self->permits_;
        std::make_shared<Connection>(std::move(socket), self)->start();
      } else {
        error_code ignored;
        socket.close(ignored);  // a ninth connection gets no answer
      }
      self->accept();
    });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<const LocalSkinRoutes> routes_;
  std::chrono::milliseconds read_limit_;
  std::uint16_t port_ = 0;
  int permits_ = kLocalSkinPermits;  // only touched on the server's thread
  std::atomic<bool> started_{false};
};

Connection::Connection(tcp::socket socket, std::shared_ptr<Server> server)
    : socket_(std::move(socket)), timer_(server->io()), server_(std::move(server)) {}

void Connection::start() {
  timer_.expires_after(server_->read_limit());
  timer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec) self->finish();  // nothing usable in time: closed without an answer
  });
  read();
}

// Reads until the request line is complete, the buffer is full or time is up:
// a request line may arrive in several pieces.
void Connection::read() {
  socket_.async_read_some(
      asio::buffer(buffer_.data() + filled_, buffer_.size() - filled_),
      [self = shared_from_this()](const error_code& ec, std::size_t n) {
        if (self->finished_) return;
        if (ec) {
          self->finish();
          return;
        }
        const char* fresh = self->buffer_.data() + self->filled_;
        self->filled_ += n;
        if (std::memchr(fresh, '\n', n) || self->filled_ == self->buffer_.size()) {
          self->timer_.cancel();
          self->respond();
        } else {
          self->read();
        }
      });
}

void Connection::respond() {
  const LocalSkinReply& reply = server_->routes().route(std::string_view(buffer_.data(), filled_));
  const std::array<asio::const_buffer, 2> parts{asio::buffer(reply.head), asio::buffer(*reply.body)};
  asio::async_write(socket_, parts, [self = shared_from_this()](const error_code&, std::size_t) {
    // Unread request bytes would make the close reset the connection and
    // could cost the client the reply: take what has arrived first.
    error_code ignored;
    self->socket_.non_blocking(true, ignored);
    for (int i = 0; i < 4 && !ignored; ++i) self->socket_.read_some(asio::buffer(self->buffer_), ignored);
    self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
    self->finish();
  });
}

void Connection::finish() {
  if (finished_) return;
  finished_ = true;
  timer_.cancel();
  // The permit goes back before the socket closes, so a client that
  // reconnects right after its reply never meets a full house.
  server_->give_back_permit();
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace

Result<std::shared_ptr<LocalSkinServer>> LocalSkinServer::bind_loopback(std::chrono::milliseconds read_limit) {
  auto server = std::make_shared<Server>(read_limit);
  Q_TRY(server->bind());
  return std::shared_ptr<LocalSkinServer>(std::move(server));
}

}  // namespace quendari::accounts
