/*
 * Runs a WebSocket relay on one network thread, with a coroutine for each accepted connection. The
 * first message decides the role: "create" opens a room and its control connection, "join" parks a
 * guest and tells the host, "host_data" claims that guest and starts forwarding both ways, and
 * "check" looks a room up. Rooms, guests and control connections belong to the network thread and
 * need no lock; settings and logs are shared with the test's thread under the mutex. Calls that
 * touch a control connection are therefore posted to the context.
 */
#include "tests/fakes/fake_relay.hpp"

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/fakes/test_pki.hpp"

namespace quendari::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::awaitable;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;

namespace {

// Makes each awaited operation return its error code in a tuple instead of throwing, so a closed
// connection is an ordinary result to test or ignore.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// One accepted WebSocket connection, plain or TLS.
struct Conn {
  using Plain = websocket::stream<beast::tcp_stream>;
  using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  // Starts as a null Plain pointer; serve() moves the real stream in once the HTTP request has
  // been read, and visit() must not run before that.
  std::variant<std::unique_ptr<Plain>, std::unique_ptr<Tls>> ws;
  // Set once the connection has sent "create". Until then its pings and pongs are not logged.
  bool control = false;

  // Calls f on whichever stream is held. Both kinds must give the same return type, as std::visit
  // demands.
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& stream) -> decltype(auto) { return f(*stream); }, ws);
  }
  // Closes the TCP socket with no WebSocket close frame or TLS shutdown. Reads still pending on it
  // end with an error, which is how the coroutines using the connection finish. The error is
  // ignored, so dropping twice does no harm.
  void drop() {
    error_code ignored;
    visit([](auto& stream) -> beast::tcp_stream& { return beast::get_lowest_layer(stream); }).socket().close(ignored);
  }
  // The buffer only points at the data, which has to live until the write is done. A temporary is
  // fine when the call is awaited in the same expression.
  awaitable<std::tuple<error_code, std::size_t>> write(const std::string& data, bool text) {
    return visit([&](auto& stream) {
      stream.text(text);
      return stream.async_write(asio::buffer(data), nothrow);
    });
  }
};
using ConnPtr = std::shared_ptr<Conn>;

}  // namespace

struct FakeRelay::Impl {
  Options options;
  TestPki pki;
  std::optional<ssl::context> tls;
  // Declared before the acceptor, the rooms and the held sockets, so it is destroyed after them;
  // sockets must not outlive their context.
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;  // the settings and logs below, read from the test's thread
  bool never_upgrade = false;
  // Used up by the first connection that sends a message after it is set.
  std::optional<RelayReply> scripted;
  bool omit_key = false;
  bool text_mid_game = false;
  std::chrono::milliseconds check_delay{0};
  std::vector<json> checks;
  std::string health_body = R"({"protocol":1,"service":"tolvaren-relay"})";
  std::size_t health_count = 0;
  std::vector<std::vector<std::string>> upgrades;
  std::vector<json> host_data;
  std::vector<std::chrono::steady_clock::time_point> pings;
  std::vector<std::string> pongs;
  // Links with both directions still running, not single directions.
  std::size_t forwarding = 0;

  // Network-thread state.
  int next_room = 0;
  // Link ids count up across all rooms, so an id names one guest without naming its room.
  int next_link = 0;
  std::map<std::string, std::pair<std::string, ConnPtr>> rooms;  // room -> token, control
  std::map<int, ConnPtr> waiting_guests;                         // link id -> guest
  std::vector<tcp::socket> held;                                  // never upgraded
  std::set<ConnPtr> controls;

  // Returns a copy of one field taken under the mutex, so the caller can use it while the network
  // thread goes on. The mutex is not recursive: never call this with it held.
  template <class T>
  T locked(T Impl::*member) const {
    std::lock_guard lock(mutex);
    return this->*member;
  }

  awaitable<void> accept_loop() {
    for (;;) {
      // An accept error ends the loop for good. A connection gets its own coroutine, so a slow
      // handshake does not hold up the next accept.
      auto [ec, socket] = co_await acceptor.async_accept(nothrow);
      if (ec) co_return;
      asio::co_spawn(context, serve(std::move(socket)), asio::detached);
    }
  }

  awaitable<void> serve(tcp::socket socket) {
    if (locked(&Impl::never_upgrade)) {
      // Keeping the socket holds the connection open with nothing read or answered, not even a TLS
      // handshake. Letting it go out of scope would close it, and the client would see an error
      // instead of a wait.
      held.push_back(std::move(socket));
      co_return;
    }
    auto conn = std::make_shared<Conn>();
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    error_code ec;
    if (tls) {
      auto stream = std::make_unique<Conn::Tls>(std::move(socket), *tls);
      std::tie(ec) = co_await stream->next_layer().async_handshake(ssl::stream_base::server, nothrow);
      if (ec) co_return;
      // The request is read as plain HTTP first, so that a health request can be answered and the
      // header names logged before any upgrade.
      std::tie(ec, std::ignore) = co_await beast::http::async_read(stream->next_layer(), buffer, request, nothrow);
      conn->ws = std::move(stream);
    } else {
      auto stream = std::make_unique<Conn::Plain>(std::move(socket));
      std::tie(ec, std::ignore) = co_await beast::http::async_read(stream->next_layer(), buffer, request, nothrow);
      conn->ws = std::move(stream);
    }
    if (ec) co_return;
    if (!websocket::is_upgrade(request)) {
      co_await answer_plain(conn, request);
      co_return;
    }
    {
      // Header names are lower-cased, since clients may send them in any case; values are not
      // kept.
      std::vector<std::string> names;
      for (const auto& field : request) {
        std::string name(field.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name);
      }
      std::lock_guard lock(mutex);
      upgrades.push_back(std::move(names));
    }
    Conn* raw = conn.get();
    // Not a shared reference: the stream lives in a coroutine frame that the
    // context (a member) owns, and a connection still open when the relay
    // ends would keep the whole relay alive. Callbacks only run while the
    // context does, which ends before the relay.
    Impl* self = this;
    conn->visit([&](auto& stream) {
      // A message over 1 MiB (1,048,576 bytes) makes the read fail, which ends the connection's
      // loop.
      stream.read_message_max(1 << 20);
      // Beast runs this callback from within a read, so pings and pongs are logged only while some
      // coroutine keeps reading the connection. The raw Conn pointer is enough because the stream
      // holding the callback belongs to that Conn.
      stream.control_callback([self, raw](websocket::frame_type kind, beast::string_view payload) {
        if (!raw->control) return;
        std::lock_guard lock(self->mutex);
        if (kind == websocket::frame_type::ping) self->pings.push_back(std::chrono::steady_clock::now());
        if (kind == websocket::frame_type::pong) self->pongs.emplace_back(payload);
      });
    });
    // Takes the request already read above; without it Beast would wait for a second one.
    std::tie(ec) = co_await conn->visit([&](auto& stream) { return stream.async_accept(request, nothrow); });
    if (ec) co_return;

    beast::flat_buffer first;
    std::tie(ec, std::ignore) = co_await conn->visit([&](auto& stream) { return stream.async_read(first, nothrow); });
    if (ec) co_return;
    std::optional<RelayReply> reply;
    {
      std::lock_guard lock(mutex);
      // Taken and cleared in one step under the lock, so exactly one connection gets the scripted
      // reply. It happens after the first message was read, so a connection that sends nothing
      // does not use it up.
      reply = std::exchange(scripted, std::nullopt);
    }
    if (reply) {
      co_await answer_scripted(conn, *reply);
      co_return;
    }
    // Parsing does not throw; bad JSON gives a discarded value that is no object. A missing or
    // unknown type matches no branch below, and the connection closes as its last reference goes.
    auto message = json::parse(beast::buffers_to_string(first.data()), nullptr, false);
    const auto type = message.is_object() ? message.value("type", json()) : json();
    if (type == "create") co_await serve_control(conn);
    if (type == "join") co_await serve_join(conn, message);
    if (type == "host_data") co_await serve_host_data(conn, message);
    if (type == "check") co_await serve_check(conn, message);
  }

  // The relay's health address, beside the WebSocket on the same host and port.
  awaitable<void> answer_plain(ConnPtr conn, const beast::http::request<beast::http::string_body>& request) {
    // Matches any path with this ending, such as /relay/health. A query string after it breaks the
    // match and gives a 404 with an empty body.
    const bool health = std::string_view(request.target()).ends_with("/health");
    beast::http::response<beast::http::string_body> response{
        health ? beast::http::status::ok : beast::http::status::not_found, request.version()};
    response.set(beast::http::field::content_type, "application/json");
    {
      std::lock_guard lock(mutex);
      if (health) {
        ++health_count;
        response.body() = health_body;
      }
    }
    // The connection is closed after one answer; prepare_payload() comes once the body is set
    // because it works out the content length from it.
    response.keep_alive(false);
    response.prepare_payload();
    co_await conn->visit([&](auto& stream) { return beast::http::async_write(stream.next_layer(), response, nothrow); });
    conn->drop();
  }

  awaitable<void> serve_check(ConnPtr conn, json message) {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex);
      // Logged before the delay, so a test can see the check while its answer is still held back.
      checks.push_back(message);
      delay = check_delay;
    }
    if (delay.count() > 0) {
      asio::steady_timer timer(context, delay);
      co_await timer.async_wait(nothrow);
    }
    // Looked up after the delay, so a room that closed in the meantime counts as unknown. A wrong
    // token gets the same answer as a missing room.
    auto room = rooms.find(message.value("room", ""));
    const bool known = room != rooms.end() && room->second.first == message.value("token", "");
    co_await conn->write(known ? R"({"type":"checked"})" : R"({"message":"房间不存在","type":"error"})", true);
    co_await drain(conn);
  }

  // Kinds other than drop end in drain(), which leaves it to the client to end the connection.
  // Silence does nothing but that: messages are read and never answered.
  awaitable<void> answer_scripted(ConnPtr conn, RelayReply reply) {
    using Kind = RelayReply::Kind;
    switch (reply.kind) {
      case Kind::text: co_await conn->write(reply.payload, true); break;
      case Kind::binary: co_await conn->write(reply.payload, false); break;
      case Kind::ping:
        co_await conn->visit(
            [&](auto& stream) { return stream.async_ping(websocket::ping_data(reply.payload.c_str()), nothrow); });
        break;
      case Kind::close:
        co_await conn->visit([](auto& stream) { return stream.async_close(websocket::close_code::normal, nothrow); });
        break;
      case Kind::drop: conn->drop(); co_return;
      case Kind::silence: break;
    }
    co_await drain(conn);
  }

  // Reads until the other side goes away.
  awaitable<void> drain(ConnPtr conn) {
    // Reading on also lets Beast answer pings and run the control callback.
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, size] = co_await conn->visit([&](auto& stream) { return stream.async_read(buffer, nothrow); });
      if (ec) co_return;
      // Without this the buffer would keep every message and grow until the connection ends.
      buffer.consume(buffer.size());
    }
  }

  awaitable<void> serve_control(ConnPtr conn) {
    conn->control = true;
    // The first room is "room-1" with a token of 64 times "b" (1 % 26 = 1); the 26th starts again
    // at "a". Rooms 26 apart share a token, but their names still differ.
    const std::string room = "room-" + std::to_string(++next_room);
    const std::string token(64, static_cast<char>('a' + next_room % 26));
    // Registered before the answer goes out, so a guest that learns the room at once finds it.
    rooms[room] = {token, conn};
    controls.insert(conn);
    const auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
    const std::string created =
        json{{"expires", expires}, {"room", room}, {"token", token}, {"type", "created"}}.dump();
    co_await conn->write(created, true);
    // The room lasts as long as this read loop: when the host's control connection ends, both
    // entries are removed and later joins and checks fail.
    co_await drain(conn);
    controls.erase(conn);
    rooms.erase(room);
  }

  awaitable<void> serve_join(ConnPtr guest, json message) {
    auto room = rooms.find(message.value("room", ""));
    // A wrong token and an unknown room get the same error, after which the guest's connection
    // ends.
    if (room == rooms.end() || room->second.first != message.value("token", "")) {
      co_await guest->write(R"({"message":"房间不存在","type":"error"})", true);
      co_return;
    }
    const int id = ++next_link;
    // Parked before the host is told, so a quick "host_data" finds the guest. The map also keeps
    // the connection alive after this coroutine returns; the guest hears nothing until the host
    // answers.
    waiting_guests[id] = guest;
    json connect = {{"id", id}, {"type", "connect"}};
    // For link 1 the key is "key-1". With the setting on, the member is left out altogether rather
    // than sent empty.
    if (!locked(&Impl::omit_key)) connect["key"] = "key-" + std::to_string(id);
    const std::string text = connect.dump();
    co_await room->second.second->write(text, true);
  }

  awaitable<void> serve_host_data(ConnPtr host, json message) {
    {
      std::lock_guard lock(mutex);
      // Logged before the id is looked at, so messages with a missing or unknown id show up as
      // well.
      host_data.push_back(message);
    }
    auto it = message.contains("id") && message["id"].is_number_integer()
                  ? waiting_guests.find(message["id"].get<int>())
                  : waiting_guests.end();
    if (it == waiting_guests.end()) co_return;
    auto guest = it->second;
    // An id works once: a second "host_data" for the same link finds no guest and its connection
    // ends.
    waiting_guests.erase(it);
    auto [ec, size] = co_await guest->write(R"({"type":"joined"})", true);
    if (ec) co_return;
    {
      std::lock_guard lock(mutex);
      ++forwarding;
    }
    // Shared by the two directions, so the link leaves the forwarding count once and not twice.
    auto ended = std::make_shared<int>(0);
    // Guest to host runs in a coroutine of its own and host to guest in this one. Only the first
    // gets the text setting, so the stray text message reaches the host, never the guest.
    asio::co_spawn(context, forward(guest, host, locked(&Impl::text_mid_game), ended), asio::detached);
    co_await forward(host, guest, false, ended);
  }

  // Binary messages from one side to the other until either ends; the second
  // of the pair to end closes both.
  awaitable<void> forward(ConnPtr from, ConnPtr to, bool text_after_first, std::shared_ptr<int> ended) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, size] = co_await from->visit([&](auto& stream) { return stream.async_read(buffer, nothrow); });
      if (ec) break;
      // Sent as binary whatever kind arrived. The next read waits for this write, so messages keep
      // their order and at most one is held per direction.
      auto [write_ec, written] = co_await to->write(beast::buffers_to_string(buffer.data()), false);
      buffer.consume(buffer.size());
      if (write_ec) break;
      // The exchange clears the flag, so a single "{}" text message follows the first forwarded
      // message.
      if (std::exchange(text_after_first, false)) co_await to->write("{}", true);
    }
    // The first direction to end makes the count 1 and takes the link off; the second makes it 2
    // and leaves the number alone.
    if (++*ended == 1) {
      std::lock_guard lock(mutex);
      --forwarding;
    }
    // Sends the other side a normal close before the sockets are shut. Dropping both then makes
    // the opposite direction's read fail, so it ends too.
    co_await to->visit([](auto& stream) { return stream.async_close(websocket::close_code::normal, nothrow); });
    from->drop();
    to->drop();
  }
};

FakeRelay::FakeRelay() : FakeRelay(Options{}) {}

FakeRelay::FakeRelay(Options options) : impl_(std::make_shared<Impl>()) {
  auto& s = *impl_;
  s.options = std::move(options);
  if (s.options.tls) {
    // The certificate is made for the configured host names and must exist before the context
    // loads its files.
    s.pki = make_test_pki(s.options.hosts);
    s.tls.emplace(ssl::context::tls_server);
    s.tls->use_certificate_chain_file(s.pki.cert_pem.string());
    s.tls->use_private_key_file(s.pki.key_pem.string(), ssl::context::pem);
  }
  // Port 0 lets the system choose a free one, which is read back before the network thread starts.
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.bind(endpoint);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  // Spawned before run() is called: the pending accept is the work that keeps run() from returning
  // at once.
  asio::co_spawn(s.context, s.accept_loop(), asio::detached);
  s.thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

FakeRelay::~FakeRelay() {
  // Makes run() return without waiting for open connections. Their coroutines stay suspended and
  // are destroyed with the context, after the thread has been joined.
  impl_->context.stop();
  impl_->thread.join();
}

int FakeRelay::port() const { return impl_->port; }

std::string FakeRelay::loopback_url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/relay"; }

net::NetOverrides FakeRelay::overrides_for(const std::string& url) const {
  auto rest = url.substr(url.find("://") + 3);
  auto authority = rest.substr(0, rest.find('/'));
  if (authority.find(':') == std::string::npos) authority += url.starts_with("wss://") ? ":443" : ":80";
  net::NetOverrides out;
  out.connect_to.push_back(authority + ":127.0.0.1:" + std::to_string(port()));
  if (impl_->options.tls) out.extra_ca_file = impl_->pki.ca_pem.string();
  return out;
}

// Checked as a connection is accepted, so those already past that point are not affected.
void FakeRelay::never_upgrade(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->never_upgrade = on;
}
// Replaces a scripted reply that has not been used yet.
void FakeRelay::script_reply(RelayReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted = std::move(reply);
}
void FakeRelay::omit_connect_key(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->omit_key = on;
}
// Read when a link starts forwarding, so set it before the host answers the guest; running links
// keep their setting.
void FakeRelay::text_mid_game(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->text_mid_game = on;
}

void FakeRelay::delay_check(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->check_delay = delay;
}
std::vector<json> FakeRelay::check_messages() const { return impl_->locked(&Impl::checks); }
void FakeRelay::health_answer(std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->health_body = std::move(body);
}
std::size_t FakeRelay::health_requests() const { return impl_->locked(&Impl::health_count); }

// Posted because the set of controls belongs to the network thread. Connection and text are passed
// as coroutine parameters, which live in its frame; captures would die with the lambda. With no
// control open, nothing is sent.
void FakeRelay::send_control(const std::string& text) {
  asio::post(impl_->context, [impl = impl_, text] {
    for (const auto& conn : impl->controls)
      asio::co_spawn(impl->context, [](ConnPtr c, std::string t) -> awaitable<void> {
        co_await c->write(t, true);
      }(conn, text), asio::detached);
  });
}

// The payload passes through c_str(), so it ends at the first null byte, and a ping carries at
// most 125 bytes. The client's answer appears in control_pongs().
void FakeRelay::ping_control(const std::string& payload) {
  asio::post(impl_->context, [impl = impl_, payload] {
    for (const auto& conn : impl->controls)
      asio::co_spawn(impl->context, [](ConnPtr c, std::string p) -> awaitable<void> {
        co_await c->visit([&](auto& stream) { return stream.async_ping(websocket::ping_data(p.c_str()), nothrow); });
      }(conn, payload), asio::detached);
  });
}

std::vector<std::vector<std::string>> FakeRelay::upgrade_header_names() const {
  return impl_->locked(&Impl::upgrades);
}
std::vector<json> FakeRelay::host_data_messages() const { return impl_->locked(&Impl::host_data); }
std::vector<std::chrono::steady_clock::time_point> FakeRelay::control_pings() const {
  return impl_->locked(&Impl::pings);
}
std::vector<std::string> FakeRelay::control_pongs() const { return impl_->locked(&Impl::pongs); }
std::size_t FakeRelay::forwarding_links() const { return impl_->locked(&Impl::forwarding); }

// Counts on the network thread while the caller waits, which is why capturing the local promise by
// reference works. Calling it from the network thread would wait for ever.
std::size_t FakeRelay::open_controls() const {
  std::promise<std::size_t> count;
  asio::post(impl_->context, [&] { count.set_value(impl_->controls.size()); });
  return count.get_future().get();
}

}  // namespace quendari::fakes
