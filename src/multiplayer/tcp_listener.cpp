/*
 * Creates a listening TCP socket and wraps its descriptor in a movable owner. A descriptor of -1
 * means that nothing is owned; moving from a listener or releasing it leaves that value behind, so
 * the destructor does not close a descriptor that went elsewhere.
 */
#include "multiplayer/tcp_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "core/system_error.hpp"

namespace quendari::multiplayer {

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      address_(std::move(other.address_)),
      port_(other.port_),
      ipv6_(other.ipv6_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten without this.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    address_ = std::move(other.address_);
    port_ = other.port_;
    ipv6_ = other.ipv6_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

// From here on the caller has to close the descriptor; the address and port stay readable.
int TcpListener::release() { return std::exchange(fd_, -1); }

Result<TcpListener> bind_listener(const std::optional<std::string>& address, std::uint16_t port) {
  if (!address) return fail(kNoListenAddress);
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool ipv6 = false;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // Reads numeric addresses only and looks up no names, so "localhost" matches neither family and
  // ends in kNoListenAddress.
  if (::inet_pton(AF_INET, address->c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, address->c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    ipv6 = true;
  } else {
    return fail(kNoListenAddress);
  }
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(last_system_error());
  if (ipv6) {
    // Keeps the socket to IPv6, so a listener on "::" does not also claim the port for IPv4.
    int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  // getsockname overwrites the requested address with the bound one, so a request for port 0 comes
  // back with the port the system chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    // Taken before close(), which may change errno.
    auto error = last_system_error();
    ::close(fd);
    return fail(error);
  }
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = ipv6 ? static_cast<const void*>(&v6->sin6_addr) : static_cast<const void*>(&v4->sin_addr);
  ::inet_ntop(storage.ss_family, raw, text, sizeof text);
  return TcpListener(fd, text, ntohs(ipv6 ? v6->sin6_port : v4->sin_port), ipv6);
}

}  // namespace quendari::multiplayer
