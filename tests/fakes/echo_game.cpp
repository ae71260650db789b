/*
 * Listens on a loopback port and writes back whatever each connection sends. One thread accepts
 * connections and gives each its own worker, and both kinds poll in short steps so that they
 * notice the stop flag. The destructor sets that flag and joins them before the listener is
 * closed.
 */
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
  // Port 0 lets the system choose a free one; getsockname then reads back which it was.
  auto address = loopback(0);
  socklen_t length = sizeof(address);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listener_, 64);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      // A blocking accept would not notice stopping_, so the wait is cut into 50 ms steps.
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
          // A write may take only part of the block, so the rest is sent from where it stopped.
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
  // The acceptor goes first because it appends to workers_, which must not change during the loop
  // below.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listener_);
}


}  // namespace quendari::fakes
