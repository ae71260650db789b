#pragma once
// Plain blocking TCP ends for transport tests: a client that can half-close
// its side, and a game that takes everything until the client has finished
// sending and then answers all of it back (so a test sees both directions and
// the half-close pass through whatever sits between them).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quendari::fakes {

class TcpPeer {
 public:
  explicit TcpPeer(std::uint16_t port, const char* address = "127.0.0.1");
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool write_all(std::string_view bytes);
  // Shuts the sending half: the other side reads the end of the stream.
  void finish_writing();
  // Reads until `size` bytes arrived, the peer ended the stream or the limit passed.
  std::string read_up_to(std::size_t size, std::chrono::milliseconds limit);
  // Reads until the peer ends the stream (true) or the limit passes (false);
  // what arrived is appended to `got` when given.
  bool read_to_end(std::chrono::milliseconds limit, std::string* got = nullptr);

 private:
  int fd_ = -1;
};

class SinkReplyGame {
 public:
  SinkReplyGame();
  ~SinkReplyGame();
  SinkReplyGame(const SinkReplyGame&) = delete;
  SinkReplyGame& operator=(const SinkReplyGame&) = delete;
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  std::size_t bytes_received() const { return received_.load(); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<std::size_t> received_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace quendari::fakes
