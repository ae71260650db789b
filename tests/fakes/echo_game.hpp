#pragma once
// A stand-in for a game's port on 127.0.0.1 that sends back every byte it
// gets, and a blocking TCP client for tests that talk to local listeners.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

class TcpClient {
 public:
  // Connects to 127.0.0.1:port; check connected().
  explicit TcpClient(std::uint16_t port);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  bool connected() const { return fd_ >= 0; }
  bool write_all(std::string_view bytes);
  // Exactly `size` bytes, or nothing when the peer closed or the limit passed first.
  std::optional<std::string> read_exact(std::size_t size, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the peer closes (or resets) the connection within the limit, with no byte before.
  bool closed_by_peer(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // True when the peer closes within the limit; bytes before the end are dropped.
  bool drained_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void shutdown_send();

 private:
  int fd_ = -1;
};

}  // namespace quendari::fakes
