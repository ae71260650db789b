#pragma once
// A TCP listener bound to one local address, for the peer-to-peer entry.
// Closed when dropped, unless a task took it over.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kNoListenAddress = "could not resolve to any address";

class TcpListener {
 public:
  TcpListener(TcpListener&&) noexcept;
  TcpListener& operator=(TcpListener&&) noexcept;
  ~TcpListener();
  // The bound address in text form (no brackets) and its port.
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  bool ipv6() const { return ipv6_; }
  // The listening descriptor, handed to the task that serves it.
  int release();

 private:
  friend Result<TcpListener> bind_listener(const std::optional<std::string>& address, std::uint16_t port);
  TcpListener(int fd, std::string address, std::uint16_t port, bool ipv6)
      : fd_(fd), address_(std::move(address)), port_(port), ipv6_(ipv6) {}
  int fd_ = -1;
  std::string address_;
  std::uint16_t port_ = 0;
  bool ipv6_ = false;
};

// Binds and listens on the address (an IP address in text form) and port
// (0: the system chooses); the system's error text when that fails.
Result<TcpListener> bind_listener(const std::optional<std::string>& address, std::uint16_t port);

}  // namespace quendari::multiplayer
