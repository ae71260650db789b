#pragma once
// A TCP server on loopback (127.0.0.1, or ::1) that answers every connection
// with fixed bytes: it first reads what the client sends (up to a count), then
// writes its reply, then closes the connection or keeps it open, silent, until
// the server goes. What each connection sent is logged.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quendari::fakes {

struct TcpScript {
  std::size_t read_first = 0;  // bytes to read before replying
  std::string reply{};
  bool hold_open = false;      // keep the connection after the reply
};

class ScriptedTcpServer {
 public:
  explicit ScriptedTcpServer(TcpScript script, bool ipv6 = false);
  ~ScriptedTcpServer();
  ScriptedTcpServer(const ScriptedTcpServer&) = delete;
  ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Per connection, the bytes read before the reply.
  std::vector<std::string> received() const;

 private:
  void serve();
  TcpScript script_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<int> held_;
  std::thread thread_;
};

// A loopback port on which nothing listens (bound, then closed again).
std::uint16_t closed_loopback_port();

}  // namespace quendari::fakes
