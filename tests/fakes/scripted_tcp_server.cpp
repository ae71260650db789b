#include "tests/fakes/scripted_tcp_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendari::fakes {
namespace {

int listen_loopback(bool ipv6, std::uint16_t& port) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (ipv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    size = sizeof(sockaddr_in6);
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof(sockaddr_in);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

// Waits for `fd` or the stop pipe; false when stopping.
bool wait_readable(int fd, int stop) {
  pollfd polls[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  while (::poll(polls, 2, -1) < 0) {
  }
  return (polls[1].revents & POLLIN) == 0;
}

}  // namespace

ScriptedTcpServer::ScriptedTcpServer(TcpScript script, bool ipv6) : script_(std::move(script)) {
  listener_ = listen_loopback(ipv6, port_);
  if (listener_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

ScriptedTcpServer::~ScriptedTcpServer() {
  if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : held_) ::close(fd);
  for (int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> ScriptedTcpServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedTcpServer::serve() {
  while (wait_readable(listener_, stop_[0])) {
    const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string got;
    while (got.size() < script_.read_first && wait_readable(conn, stop_[0])) {
      char buffer[4096];
      const ssize_t n = ::read(conn, buffer, std::min(sizeof buffer, script_.read_first - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      received_.push_back(got);
    }
    std::size_t sent = 0;
    while (sent < script_.reply.size()) {
      const ssize_t n = ::send(conn, script_.reply.data() + sent, script_.reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (script_.hold_open)
      held_.push_back(conn);
    else
      ::close(conn);
  }
}

std::uint16_t closed_loopback_port() {
  std::uint16_t port = 0;
  const int fd = listen_loopback(false, port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace quendari::fakes
