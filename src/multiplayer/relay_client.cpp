// The relay's WebSocket side, all of it on the network thread: connections,
// control messages, the byte pump, the host loop and the guest listener.
#include "multiplayer/relay_client.hpp"

#include <openssl/ssl.h>

#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "multiplayer/held_permit.hpp"
#include "multiplayer/link_scope.hpp"
#include "multiplayer/relay_url.hpp"

namespace quendari::multiplayer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::awaitable;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;

namespace {

// A pump block is half of the largest message this side accepts. A single reply has a smaller
// limit, tested after the whole message has been read: 5000 bytes are reported as too large, while
// more than 65536 already fail in the read.
constexpr std::size_t kLargestMessage = 65536;
constexpr std::size_t kLargestReply = 4096;
constexpr std::size_t kPumpBlock = 32768;
// How long a Close message may take before the connection is simply dropped.
constexpr std::chrono::seconds kCloseWait{3};

struct RelayAddress {
  bool tls = false;
  std::string host;       // without brackets
  std::uint16_t port = 0;
  std::string authority;  // as written, for the Host header
  std::string target;
};

std::optional<RelayAddress> split_relay_url(std::string_view url) {
  RelayAddress out;
  out.tls = url.starts_with("wss://");
  url.remove_prefix(out.tls ? 6 : 5);
  const auto slash = url.find('/');
  out.authority = std::string(url.substr(0, slash));
  out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  std::string_view authority = out.authority;
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port_text = rest.substr(1);
  } else {
    const auto colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  out.port = out.tls ? 443 : 80;
  if (!port_text.empty()) {
    unsigned value = 0;
    // The range is tested before each further digit, so value stays below 655'360 and cannot wrap
    // however long the text is; 70000 passes the loop and is refused after it. An empty port, as
    // in "host:", keeps the default.
    for (char c : port_text) {
      if (c < '0' || c > '9' || value > 65535) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

}  // namespace

// One WebSocket over plain TCP or TLS behind one type. Coroutines hold it by shared pointer, which
// keeps the stream alive while an operation is pending, and use it on the network thread without a
// lock. A function given to visit is compiled for both streams and must return the same type for
// each.
class RelayConnection {
 public:
  using Plain = websocket::stream<beast::tcp_stream>;
  using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  std::variant<std::unique_ptr<Plain>, std::unique_ptr<Tls>> ws;
  std::shared_ptr<ssl::context> tls_context;
  // A Ping, Pong or Close met while a single reply was awaited.
  bool control_frame_seen = false;

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& stream) -> decltype(auto) { return f(*stream); }, ws);
  }
  beast::tcp_stream& lowest() {
    return visit([](auto& stream) -> beast::tcp_stream& { return beast::get_lowest_layer(stream); });
  }
  // Closing the socket makes pending reads and writes complete with an error; the loops below rely
  // on that to wake up and end. Errors of the close itself, as on a repeated call, are ignored.
  void close_now() {
    error_code ignored;
    lowest().socket().close(ignored);
  }
};

namespace {

awaitable<Result<RelayConnectionPtr>> open_relay(std::string url, RelaySettings settings, ScopePtr scope) {
  auto checked = check_relay_url(url);
  if (!checked) co_return fail(checked.error());
  auto address = split_relay_url(url);
  if (!address) co_return fail(kRelayConnectFailed);
  // An override changes only the address that is dialled. SNI, the certificate check and the Host
  // header keep using the name from the URL.
  const auto target = net::connect_to_target(settings.overrides.connect_to, address->host, address->port);
  const std::string dial_host = target ? target->host : address->host;
  const std::uint16_t dial_port = target ? target->port : address->port;

  auto executor = co_await asio::this_coro::executor;
  auto connection = std::make_shared<RelayConnection>();
  if (address->tls) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    error_code ec;
    context->set_default_verify_paths(ec);
    if (!settings.overrides.extra_ca_file.empty()) context->load_verify_file(settings.overrides.extra_ca_file, ec);
    if (ec) co_return fail(kRelayConnectFailed);
    context->set_verify_mode(ssl::verify_peer);
    auto stream = std::make_unique<RelayConnection::Tls>(executor, *context);
    if (!SSL_set_tlsext_host_name(stream->next_layer().native_handle(), address->host.c_str()))
      co_return fail(kRelayConnectFailed);
    // verify_peer alone would accept a valid certificate issued for some other host.
    stream->next_layer().set_verify_callback(ssl::host_name_verification(address->host));
    connection->tls_context = std::move(context);
    connection->ws = std::move(stream);
  } else {
    connection->ws = std::make_unique<RelayConnection::Plain>(executor);
  }

  // One limit for resolving, TCP, TLS and the upgrade together.
  auto resolver = std::make_shared<tcp::resolver>(executor);
  auto deadline = std::make_shared<asio::steady_timer>(executor, settings.connect);
  // A timeout shows up in the pending step only as a cancelled or closed operation, so this flag
  // is what lets the end of the function tell it from a network failure.
  auto timed_out = std::make_shared<bool>(false);
  deadline->async_wait([connection, resolver, timed_out](error_code ec) {
    if (ec) return;
    *timed_out = true;
    resolver->cancel();
    connection->close_now();
  });
  scope->add([connection, resolver, deadline] {
    resolver->cancel();
    deadline->cancel();
    connection->close_now();
  });

  auto [resolve_ec, results] = co_await resolver->async_resolve(dial_host, std::to_string(dial_port), nothrow);
  error_code ec = resolve_ec;
  if (!ec) std::tie(ec, std::ignore) = co_await connection->lowest().async_connect(results, nothrow);
  if (!ec) connection->lowest().socket().set_option(tcp::no_delay(true), ec);
  if (!ec && address->tls)
    std::tie(ec) = co_await std::get<1>(connection->ws)->next_layer().async_handshake(ssl::stream_base::client, nothrow);
  if (!ec) {
    std::tie(ec) = co_await connection->visit([&](auto& stream) {
      // The plain client handshake: no User-Agent or any other header of our own.
      stream.set_option(websocket::stream_base::decorator(
          [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
      return stream.async_handshake(address->authority, address->target, nothrow);
    });
  }
  deadline->cancel();
  if (*timed_out) co_return fail(kRelayConnectTimeout);
  if (ec) co_return fail(kRelayConnectFailed);
  connection->visit([](auto& stream) {
    stream.read_message_max(kLargestMessage);
    stream.auto_fragment(false);
  });
  co_return connection;
}

awaitable<Status> send_text(RelayConnectionPtr connection, std::string text) {
  auto [ec, written] = co_await connection->visit([&](auto& stream) {
    stream.text(true);
    return stream.async_write(asio::buffer(text), nothrow);
  });
  if (ec) co_return fail(kRelayDisconnected);
  co_return ok();
}

// An indent of -1 gives a single line, and bytes that are not valid UTF-8 are replaced instead of
// making dump throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Reads one text message and turns failures into the error texts the caller gets. An answer of
// type error becomes a failure carrying its own message, or kRelayRefused when that is not a
// string; any other JSON is returned unjudged.
awaitable<Result<json>> read_reply(RelayConnectionPtr connection, std::chrono::milliseconds limit) {
  // The callback keeps a raw pointer, because a shared one stored in the stream would make the
  // connection own itself. The pointer stays valid since the parameter holds the connection and
  // the callback is removed after the read.
  RelayConnection* raw = connection.get();
  raw->control_frame_seen = false;
  connection->visit([raw](auto& stream) {
    // Beast answers a Ping by itself; here any control frame is a protocol fault.
    stream.control_callback([raw](websocket::frame_type, beast::string_view) {
      raw->control_frame_seen = true;
      raw->close_now();
    });
  });
  beast::flat_buffer buffer;
  connection->lowest().expires_after(limit);
  auto [ec, size] = co_await connection->visit([&](auto& stream) { return stream.async_read(buffer, nothrow); });
  // The limit is lifted because a pump may later stay quiet for long. After a control frame the
  // socket is already closed and there is nothing to reset.
  if (!raw->control_frame_seen) connection->lowest().expires_never();
  connection->visit([](auto& stream) { stream.control_callback(); });

  // The flag comes first: close_now makes the read fail with an ordinary error that would
  // otherwise be reported as an interrupted read.
  if (raw->control_frame_seen || ec == websocket::error::closed) co_return fail(kRelayIncompatible);
  if (ec == beast::error::timeout) co_return fail(kRelayNoAnswer);
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated) co_return fail(kRelayClosed);
  if (ec) co_return fail(kRelayReadInterrupted);
  if (!connection->visit([](auto& stream) { return stream.got_text(); })) co_return fail(kRelayIncompatible);
  if (size > kLargestReply) co_return fail(kRelayReplyTooLarge);
  auto value = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  if (value.is_discarded()) co_return fail(kRelayReplyMalformed);
  if (value.is_object() && value.value("type", json()) == "error") {
    const auto message = value.value("message", json());
    co_return fail(message.is_string() ? message.get<std::string>() : std::string(kRelayRefused));
  }
  co_return value;
}

// Sends a Close message, giving it a moment, then drops the connection.
awaitable<void> close_relay(RelayConnectionPtr connection) {
  connection->lowest().expires_after(kCloseWait);
  co_await connection->visit(
      [](auto& stream) { return stream.async_close(websocket::close_code::normal, nothrow); });
  connection->close_now();
}

// Shared by the two directions of one link. Whichever ends first closes both sides, which makes
// the other fail and call finish again; ended turns that second call into nothing, so the Close is
// started once.
struct PumpEnd {
  RelayConnectionPtr relay;
  std::shared_ptr<tcp::socket> local;
  bool ended = false;

  // Shut the local side's sending direction, close it, say Close to the relay.
  void finish() {
    if (ended) return;
    ended = true;
    error_code ignored;
    local->shutdown(tcp::socket::shutdown_send, ignored);
    local->close(ignored);
    asio::co_spawn(local->get_executor(), close_relay(relay), asio::detached);
  }
};

// Reads the next block only once the last is written, so a slow relay slows the local sender. The
// end of the local stream ends the whole link in both directions; there is no half-close.
awaitable<void> local_to_relay(std::shared_ptr<PumpEnd> pump) {
  std::vector<char> block(kPumpBlock);
  for (;;) {
    auto [ec, size] = co_await pump->local->async_read_some(asio::buffer(block), nothrow);
    if (ec || size == 0) break;
    auto [write_ec, written] = co_await pump->relay->visit(
        [&](auto& stream) { return stream.async_write(asio::buffer(block.data(), size), nothrow); });
    if (write_ec) break;
  }
  pump->finish();
}

// Moves bytes both ways until either side ends.
awaitable<void> pump_relay_bytes(RelayConnectionPtr relay, std::shared_ptr<tcp::socket> local, ScopePtr scope) {
  scope->add([local] {
    error_code ignored;
    local->close(ignored);
  });
  error_code ignored;
  local->set_option(tcp::no_delay(true), ignored);
  relay->visit([](auto& stream) { stream.binary(true); });
  auto pump = std::make_shared<PumpEnd>(PumpEnd{relay, local});
  // Runs beside the loop below: one coroutine writes data to the WebSocket and the other reads
  // from it, as Beast allows one read and one write at a time.
  asio::co_spawn(local->get_executor(), local_to_relay(pump), asio::detached);

  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, size] = co_await relay->visit([&](auto& stream) { return stream.async_read(buffer, nothrow); });
    if (ec || relay->visit([](auto& stream) { return stream.got_text(); })) break;
    auto [write_ec, written] = co_await asio::async_write(*local, buffer.data(), nothrow);
    if (write_ec) break;
    // Without this the next message would be appended and the old bytes sent to the local side
    // again.
    buffer.consume(buffer.size());
  }
  pump->finish();
}

awaitable<void> relay_data_link(std::string url, json connect, std::uint16_t game_port, RelaySettings settings,
                                ScopePtr scope) {
  auto relay = co_await open_relay(url, settings, scope);
  if (!relay) co_return;
  const json hello = {{"id", connect.contains("id") ? connect["id"] : json()},
                      {"key", connect.contains("key") ? connect["key"] : json()},
                      {"type", "host_data"}};
  if (!co_await send_text(*relay, compact(hello))) {
    (*relay)->close_now();
    co_return;
  }
  auto game = std::make_shared<tcp::socket>(co_await asio::this_coro::executor);
  scope->add([game] {
    error_code ignored;
    game->close(ignored);
  });
  auto [ec] = co_await game->async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), game_port), nothrow);
  if (ec) {
    (*relay)->close_now();
    co_return;
  }
  co_await pump_relay_bytes(*relay, game, scope);
}

// Pings at once and then after each period. Cancelling the timer ends it while it waits, and
// stopped ends it when a Ping was still under way at that moment.
awaitable<void> keep_alive(RelayConnectionPtr control, std::shared_ptr<asio::steady_timer> timer,
                           std::chrono::milliseconds period, std::shared_ptr<bool> stopped) {
  while (!*stopped) {
    auto [ec] = co_await control->visit([](auto& stream) { return stream.async_ping({}, nothrow); });
    if (ec) {
      control->close_now();  // a failed Ping stops the loop
      co_return;
    }
    timer->expires_after(period);
    auto [wait_ec] = co_await timer->async_wait(nothrow);
    if (wait_ec) co_return;
  }
}

// Reads control messages until the connection fails, a message is binary or not JSON, or the relay
// sends an error. Messages of other types, and JSON that is not an object, are skipped.
awaitable<void> run_relay_host(RelayConnectionPtr control, std::string url, std::uint16_t game_port,
                               ActiveFlag active, RelaySettings settings, ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor);
  auto stopped = std::make_shared<bool>(false);
  scope->add([control, timer] {
    timer->cancel();
    control->close_now();
  });
  asio::co_spawn(executor, keep_alive(control, timer, settings.keepalive, stopped), asio::detached);

  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, size] = co_await control->visit([&](auto& stream) { return stream.async_read(buffer, nothrow); });
    if (ec || !control->visit([](auto& stream) { return stream.got_text(); })) break;
    auto message = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    buffer.consume(buffer.size());
    if (message.is_discarded()) break;
    const auto type = message.is_object() ? message.value("type", json()) : json();
    if (type == "connect") {
      asio::co_spawn(executor, relay_data_link(url, message, game_port, settings, scope->child()), asio::detached);
    } else if (type == "error") {
      break;
    }
  }
  *stopped = true;
  // The guests' links and the flag are dealt with before the Close, which may take three seconds,
  // so active is already false while it is being sent.
  timer->cancel();
  scope->abort_children();
  active->store(false);
  co_await close_relay(control);
}

// The guest listener's quiet stretch: restarted by every event, and when it
// runs out the code's expiry is looked at.
struct QuietTimer {
  asio::steady_timer timer;
  std::chrono::milliseconds period;
  bool stopped = false;
  // Setting a new expiry cancels the pending wait, and watch_expiry answers by waiting again. The
  // stopped test keeps a join that ends after the listener from arming the timer once more.
  void restart() {
    if (!stopped) timer.expires_after(period);
  }
};

// Carries one accepted game connection to the relay. Bytes the game sends early wait in the socket
// until the relay has answered the join. The permit is held from the accept to the end of the
// pump, so slow joins count too.
awaitable<void> relay_join(std::shared_ptr<tcp::socket> local, Invite invite, std::shared_ptr<HeldPermit> permit,
                           RelaySettings settings, ScopePtr scope, std::shared_ptr<QuietTimer> quiet) {
  scope->add([local] {
    error_code ignored;
    local->close(ignored);
  });
  auto relay = co_await open_relay(invite.endpoint, settings, scope);
  if (relay) {
    const json join = {{"room", invite.room}, {"token", invite.token}, {"type", "join"}};
    if (co_await send_text(*relay, compact(join)) && co_await read_reply(*relay, settings.reply))
      co_await pump_relay_bytes(*relay, local, scope);
    else
      (*relay)->close_now();
  }
  error_code ignored;
  local->close(ignored);
  permit.reset();
  quiet->restart();
}

// Only a stretch without an accept or a finished join leads to the expiry check; passing bytes do
// not restart it. Once the listener closes, run_relay_guest also aborts the joins still running.
// At now == expires the code still holds.
awaitable<void> watch_expiry(std::shared_ptr<QuietTimer> quiet, std::shared_ptr<tcp::acceptor> listener,
                             std::uint64_t expires, std::shared_ptr<Clock> clock) {
  for (;;) {
    auto [ec] = co_await quiet->timer.async_wait(nothrow);
    // Tested before ec, because the final cancel also sets ec and would otherwise lead into
    // another wait.
    if (quiet->stopped) co_return;
    if (ec) continue;  // restarted by an event
    if (unix_secs_from(clock->now()) > expires) {
      error_code ignored;
      listener->close(ignored);  // ends the accept loop
      co_return;
    }
    quiet->restart();
  }
}

awaitable<void> run_relay_guest(std::shared_ptr<tcp::acceptor> listener, Invite invite, ActiveFlag active,
                                std::shared_ptr<runtime::FifoSemaphore> permits, RelaySettings settings,
                                ScopePtr scope) {
  auto executor = co_await asio::this_coro::executor;
  auto quiet = std::make_shared<QuietTimer>(QuietTimer{asio::steady_timer(executor), settings.guest_quiet});
  scope->add([listener, quiet] {
    error_code ignored;
    listener->close(ignored);
    quiet->timer.cancel();
  });
  // A timer without an expiry completes its wait at once, so the first stretch is set before the
  // watcher starts.
  quiet->restart();
  asio::co_spawn(executor, watch_expiry(quiet, listener, invite.expires, settings.clock), asio::detached);

  for (;;) {
    auto [ec, socket] = co_await listener->async_accept(nothrow);
    if (ec) break;
    quiet->restart();
    auto permit = permits->try_acquire();
    if (!permit) {
      error_code ignored;
      socket.close(ignored);  // four joins already run
      continue;
    }
    auto held = std::make_shared<HeldPermit>(HeldPermit{permits, std::move(*permit)});
    asio::co_spawn(executor,
                   relay_join(std::make_shared<tcp::socket>(std::move(socket)), invite, std::move(held), settings,
                              scope->child(), quiet),
                   asio::detached);
  }
  // Set before the cancel, so that the woken watcher leaves and joins ending later do not restart
  // the timer.
  quiet->stopped = true;
  quiet->timer.cancel();
  scope->abort_children();
  active->store(false);
  error_code ignored;
  listener->close(ignored);
}

}  // namespace

RelaySettings relay_settings(const net::NetOverrides& overrides, const Timeouts& timeouts,
                             std::shared_ptr<Clock> clock) {
  return RelaySettings{overrides,         timeouts.relay_connect,     timeouts.relay_reply,
                       timeouts.relay_keepalive, timeouts.relay_guest_quiet, std::move(clock)};
}

// Runs the coroutine on the network thread and waits for its result, so it belongs on another
// thread. The scope is a fresh one that no caller can abort; only the connect limit ends a stuck
// attempt.
Result<RelayConnectionPtr> connect_relay(NetworkThread& network, std::string_view url, const RelaySettings& settings) {
  return wait_on(network, open_relay(std::string(url), settings, std::make_shared<TaskScope>()));
}

Status send_relay_message(NetworkThread& network, const RelayConnectionPtr& connection, const json& message) {
  return wait_on(network, send_text(connection, compact(message)));
}

Result<json> read_relay_reply(NetworkThread& network, const RelayConnectionPtr& connection,
                              const RelaySettings& settings) {
  return wait_on(network, read_reply(connection, settings.reply));
}

void close_relay_connection(NetworkThread& network, const RelayConnectionPtr& connection) {
  wait_on(network, close_relay(connection));
}

// The lambda refers to the parameters and moves out of them, so spawn_task has to call it once and
// before it returns.
LinkTask start_relay_host(NetworkThread& network, RelayConnectionPtr control, std::string url,
                          std::uint16_t game_port, ActiveFlag active, RelaySettings settings) {
  return spawn_task(network, [&](ScopePtr scope) {
    return run_relay_host(std::move(control), std::move(url), game_port, std::move(active), std::move(settings),
                          std::move(scope));
  });
}

LinkTask start_relay_guest(NetworkThread& network, LoopbackListener listener, Invite invite, ActiveFlag active,
                           std::shared_ptr<runtime::FifoSemaphore> permits, RelaySettings settings) {
  auto acceptor = std::make_shared<tcp::acceptor>(network.context(), tcp::v4(), listener.release());
  return spawn_task(network, [&](ScopePtr scope) {
    return run_relay_guest(std::move(acceptor), std::move(invite), std::move(active), std::move(permits),
                           std::move(settings), std::move(scope));
  });
}

}  // namespace quendari::multiplayer
