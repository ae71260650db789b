#include "tests/fakes/echo_game.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quendari::fakes {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Waits until fd is readable; false when the limit passed.
bool readable(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

EchoGame::EchoGame() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(0);
  socklen_t length = sizeof(address);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listener_, 64);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      if (!readable(listener_, std::chrono::milliseconds(50))) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      workers_.emplace_back([this, fd] {
        char block[65536];
        while (!stopping_) {
          if (!readable(fd, std::chrono::milliseconds(50))) continue;
          ssize_t n = ::read(fd, block, sizeof(block));
          if (n <= 0) break;
          for (ssize_t sent = 0; sent < n;) {
            ssize_t w = ::write(fd, block + sent, static_cast<std::size_t>(n - sent));
            if (w <= 0) break;
            sent += w;
          }
        }
        ::close(fd);
      });
    }
  });
}

EchoGame::~EchoGame() {
  stopping_ = true;
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
}

TcpClient::TcpClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> TcpClient::read_exact(std::size_t size, std::chrono::milliseconds limit) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out.size() < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(fd_, left)) return std::nullopt;
    char block[65536];
    ssize_t n = ::read(fd_, block, std::min(sizeof(block), size - out.size()));
    if (n <= 0) return std::nullopt;
    out.append(block, static_cast<std::size_t>(n));
  }
  return out;
}

bool TcpClient::closed_by_peer(std::chrono::milliseconds limit) {
  if (!readable(fd_, limit)) return false;
  char byte;
  return ::read(fd_, &byte, 1) <= 0;
}

bool TcpClient::drained_until_closed(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(fd_, left)) return false;
    char block[4096];
    if (::read(fd_, block, sizeof(block)) <= 0) return true;
  }
}

void TcpClient::shutdown_send() { ::shutdown(fd_, SHUT_WR); }

}  // namespace quendari::fakes
