#pragma once
// Internals of the HTTP command channel shared by its source files; Beast and
// Asio stay out of every other header.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "platform/channel/http_channel.hpp"

namespace quendari::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class EventListener;

struct HttpChannel::Server {
  explicit Server(Options opts) : options(std::move(opts)) {}

  Options options;
  // Declared first so that it outlives the sockets below; shared because a
  // late reply may still post to it after the channel is gone.
  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>(1);
  tcp::acceptor acceptor{*io};
  asio::steady_timer accept_retry{*io};
  std::uint16_t port = 0;
  std::thread thread;
  std::mutex stop_mutex;
  std::atomic<bool> stopped{false};
  // Live request sessions and event streams, against options.max_connections:
  // a stream holds a descriptor as long as a session does. A session may end
  // on another thread (the last holder of a late reply). Declared before the
  // listeners, which count themselves out when they go.
  std::atomic<std::size_t> sessions{0};
  // Touched on the I/O thread only.
  std::set<std::shared_ptr<EventListener>> listeners;

  void accept();
};

// One connection answering requests until it closes or becomes an event stream.
void start_http_session(HttpChannel::Server& server, tcp::socket socket);
// Turns an authorised connection into a server-sent event stream.
void start_event_listener(HttpChannel::Server& server, tcp::socket socket);
// "event: <name>\ndata: <json>\n\n"
std::string format_event(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace quendari::platform
