/*
 * Streams published events to one client over a socket it has taken over. push() queues shared
 * messages and write_next() sends them one at a time, while a standing read notices the client
 * leaving and a timer sends keep-alives. The pending handlers hold the listener alive; close()
 * ends all three chains, after which late handlers see closed_ and return.
 */
#include "platform/channel/channel_event_listener.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

namespace quendari::platform {

namespace {
constexpr std::string_view stream_head =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n";
}  // namespace

EventListener::EventListener(HttpChannel::Server& server, tcp::socket socket)
    : server_(server), socket_(std::move(socket)), keepalive_(*server.io) {
  ++server_.sessions;
}

EventListener::~EventListener() { --server_.sessions; }

void EventListener::start() {
  // Registered before the head goes out: a client that has read the head
  // receives every event published after that.
  server_.listeners.insert(shared_from_this());
  // The head goes through the same queue as events, so whatever is pushed later is written after
  // it.
  push(std::make_shared<const std::string>(stream_head));
  watch_for_close();
  schedule_keepalive();
}

void EventListener::push(std::shared_ptr<const std::string> message) {
  if (closed_) return;
  // The message being written still counts. With a limit of 100, 80 bytes queued and 30 arriving
  // make 110, and the listener is dropped. An empty queue takes a message of any size.
  if (!queue_.empty() && queued_bytes_ + message->size() > server_.options.max_queued_event_bytes) {
    close();
    return;
  }
  queued_bytes_ += message->size();
  queue_.push_back(std::move(message));
  if (!writing_) write_next();
}

void EventListener::write_next() {
  if (closed_ || queue_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  write_started_ = std::chrono::steady_clock::now();
  // The handler keeps its own reference, so the bytes outlive a close() that clears the queue in
  // mid-write.
  auto message = queue_.front();
  asio::async_write(socket_, asio::buffer(*message),
                    [self = shared_from_this(), message](boost::system::error_code ec, std::size_t) {
                      // close() has emptied the queue by then, so the pop_front below would have
                      // nothing to remove.
                      if (self->closed_) return;
                      if (ec) {
                        self->close();
                        return;
                      }
                      self->queued_bytes_ -= message->size();
                      self->queue_.pop_front();
                      self->write_next();
                    });
}

void EventListener::watch_for_close() {
  // The client never sends anything on this connection; a read that ends
  // means it went away.
  socket_.async_read_some(asio::buffer(probe_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) {
      self->close();
      return;
    }
    self->watch_for_close();
  });
}

void EventListener::schedule_keepalive() {
  keepalive_.expires_after(server_.options.keepalive_interval);
  keepalive_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || self->closed_) return;
    // A write stuck this long means a client that stopped reading.
    if (self->writing_ &&
        std::chrono::steady_clock::now() - self->write_started_ > self->server_.options.idle_timeout) {
      self->close();
      return;
    }
    // A line starting with a colon is a comment in an event stream: it keeps traffic flowing
    // without raising an event.
    self->push(std::make_shared<const std::string>(": keep-alive\n\n"));
    self->schedule_keepalive();
  });
}

void EventListener::close() {
  if (closed_) return;
  closed_ = true;
  keepalive_.cancel();
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  queue_.clear();
  queued_bytes_ = 0;
  // Comes last, since dropping the server's reference may leave nothing else that keeps this
  // object alive.
  server_.listeners.erase(shared_from_this());
}

void start_event_listener(HttpChannel::Server& server, tcp::socket socket) {
  std::make_shared<EventListener>(server, std::move(socket))->start();
}

}  // namespace quendari::platform
