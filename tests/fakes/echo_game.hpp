#pragma once
// A stand-in for a game's port on 127.0.0.1 that sends back every byte it gets.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace quendari::fakes {

class EchoGame {
 public:
  EchoGame();
  ~EchoGame();
  EchoGame(const EchoGame&) = delete;
  EchoGame& operator=(const EchoGame&) = delete;
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};


}  // namespace quendari::fakes
