#pragma once
// One server-sent event stream of the HTTP command channel. Lives on the
// channel's I/O thread; its queue is bounded so a listener that stops reading
// is dropped instead of holding events (and memory) back.
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "platform/channel/http_channel_server.hpp"

namespace quendari::platform {

class EventListener : public std::enable_shared_from_this<EventListener> {
 public:
  EventListener(HttpChannel::Server& server, tcp::socket socket);
  ~EventListener();
  void start();
  void push(std::shared_ptr<const std::string> message);
  void close();

 private:
  void write_next();
  void watch_for_close();
  void schedule_keepalive();

  // Never touched from a destructor: handlers may be destroyed after the server.
  HttpChannel::Server& server_;
  tcp::socket socket_;
  asio::steady_timer keepalive_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point write_started_;
  char probe_[256];
};

}  // namespace quendari::platform
