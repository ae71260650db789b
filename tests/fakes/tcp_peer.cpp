#include "tests/fakes/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendari::fakes {
namespace {

bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TcpPeer::TcpPeer(std::uint16_t port, const char* address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TcpPeer::~TcpPeer() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpPeer::write_all(std::string_view bytes) { return fd_ >= 0 && write_fully(fd_, bytes); }

void TcpPeer::finish_writing() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

std::string TcpPeer::read_up_to(std::size_t size, std::chrono::milliseconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char block[65536];
  while (fd_ >= 0 && got.size() < size && wait_readable(fd_, deadline)) {
    const auto n = ::recv(fd_, block, std::min(sizeof block, size - got.size()), 0);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

bool TcpPeer::read_to_end(std::chrono::milliseconds limit, std::string* got) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char block[65536];
  while (fd_ >= 0 && wait_readable(fd_, deadline)) {
    const auto n = ::recv(fd_, block, sizeof block, 0);
    if (n <= 0) return true;  // the end of the stream, or a reset
    if (got) got->append(block, static_cast<std::size_t>(n));
  }
  return false;
}

SinkReplyGame::SinkReplyGame() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 64);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      if (!wait_readable(listener_, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      workers_.emplace_back([this, fd] {
        std::string all;
        char block[65536];
        for (;;) {
          if (stopping_) break;
          if (!wait_readable(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) continue;
          const auto n = ::recv(fd, block, sizeof block, 0);
          if (n < 0) break;
          if (n == 0) {
            write_fully(fd, all);
            break;
          }
          all.append(block, static_cast<std::size_t>(n));
          received_ += static_cast<std::size_t>(n);
        }
        ::close(fd);
      });
    }
  });
}

SinkReplyGame::~SinkReplyGame() {
  stopping_ = true;
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
}

}  // namespace quendari::fakes
