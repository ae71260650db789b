/*
 * Sends hand-built bytes to a loopback TCP port and collects what comes back. A RawConnection
 * connects in its constructor; its read methods all append to one growing buffer through read_some
 * and differ just in when they stop, so bytes read past one marker stay there for the next call.
 * http_call chains the pieces: build the request text, send it, read until the peer closes, split
 * the reply. The request asks for "Connection: close" because the end of the stream is what marks
 * the end of the reply.
 */
#include "tests/fakes/loopback_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace quendari::fakes {

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::read_until(std::string_view marker, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches the whole buffer each time, so a marker split across two reads is still found, and
  // one received earlier succeeds without touching the socket.
  while (received_.find(marker) == std::string::npos) {
    if (!read_some(deadline)) return false;
  }
  return true;
}

bool RawConnection::read_at_least(std::size_t size, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (received_.size() < size) {
    if (!read_some(deadline)) return false;
  }
  return true;
}

bool RawConnection::read_to_end(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    // read_some returns false both at the deadline and at the end of the stream; eof_ tells the
    // two apart.
    if (!read_some(deadline) && !eof_) return false;
  }
  return true;
}

bool RawConnection::read_some(std::chrono::steady_clock::time_point deadline) {
  if (eof_ || fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait forever. A remainder under one millisecond is cut to 0
  // and counts as expired.
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
  // Starting at the first line break skips the status line: in "HTTP/1.1 200 OK\r\nETag: x" pos is
  // 15 and the first header begins at 17.
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    std::size_t end = head.find("\r\n", pos + 2);
    std::string_view line(head.data() + pos + 2, (end == std::string::npos ? head.size() : end) - pos - 2);
    auto colon = line.find(':');
    // The colon must sit right after the name's length, so "Content" does not match
    // "Content-Length: 5", whose colon is at 14.
    if (colon != std::string_view::npos && colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
          same = false;
      if (same) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
    }
    pos = end;
  }
  return std::nullopt;
}

std::string http_request_text(std::uint16_t port, std::string_view method, std::string_view target,
                              const Headers& headers, std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool host_given = false;
  for (auto& [name, value] : headers) {
    if (name == "Host") {
      // Set even for the empty value, so the default Host below is left out too.
      host_given = true;
      if (value.empty()) continue;
    }
    text += name + ": " + value + "\r\n";
  }
  if (!host_given) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // A POST states its length even when the body is empty.
  if (method == "POST" || !body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += body;
  return text;
}

HttpReply parse_http_reply(const std::string& raw) {
  HttpReply reply;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  reply.head = raw.substr(0, end);
  reply.body = raw.substr(end + 4);
  // In "HTTP/1.1 404 Not Found" the three characters from offset 9 are "404". A reply with another
  // version prefix keeps status 0.
  if (reply.head.size() > 12 && reply.head.starts_with("HTTP/1.1 ")) reply.status = std::stoi(reply.head.substr(9, 3));
  return reply;
}

HttpReply http_call(std::uint16_t port, std::string_view method, std::string_view target,
                    const Headers& headers, std::string_view body) {
  RawConnection connection(port);
  if (!connection.connected() || !connection.send(http_request_text(port, method, target, headers, body))) return {};
  connection.read_to_end();
  return parse_http_reply(connection.received());
}

}  // namespace quendari::fakes
