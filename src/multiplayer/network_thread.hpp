#pragma once
// The one thread on which the multiplayer transports run their sockets and
// timers (relay, peer-to-peer, LAN). It starts with its first user and stops
// with the registry.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/result.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace quendari::multiplayer {

// Posts work to the network thread while it exists. Blocking workers that
// answer late use it: what arrives after the thread has gone is dropped.
class NetworkLifeline {
 public:
  void post(std::function<void()> work);

 private:
  friend class NetworkThread;
  std::mutex mutex_;
  boost::asio::io_context* context_ = nullptr;
};

class NetworkThread {
 public:
  NetworkThread();
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // The context, its thread started on first use.
  boost::asio::io_context& context();
  // Whether the caller runs on this thread (where blocking waits would deadlock).
  bool on_this_thread() const;
  std::shared_ptr<NetworkLifeline> lifeline() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A TCP listener on 127.0.0.1 with a port the system chose, for a local game
// to connect to. Closed when dropped, unless a task took it over.
class LoopbackListener {
 public:
  static Result<LoopbackListener> open();
  LoopbackListener(LoopbackListener&&) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) noexcept;
  ~LoopbackListener();
  std::uint16_t port() const { return port_; }
  // The listening descriptor handed to the task that serves it.
  int release();

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quendari::multiplayer
