#pragma once
// A deliberately plain HTTP/1.1 client for tests of our own loopback servers:
// raw bytes over a socket, so a test can send any Host, Origin or body it
// likes and read an event stream with a deadline.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendari::fakes {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send(std::string_view bytes);

  // Reads until `marker` appears in what was received (true), the peer closes
  // or the deadline passes (false).
  bool read_until(std::string_view marker, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Reads until at least `size` bytes were received (true), the peer closes
  // or the deadline passes (false).
  bool read_at_least(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Reads until the peer closes (true) or the deadline passes (false).
  bool read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string& received() { return received_; }
  bool peer_closed() const { return eof_; }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool eof_ = false;
  std::string received_;
};

struct HttpReply {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;

  // The value of the first header with this name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The request text. A "Host" in `headers` replaces the default one; the
// special value "" for it leaves Host out.
std::string http_request_text(std::uint16_t port, std::string_view method, std::string_view target,
                              const Headers& headers, std::string_view body);

// Splits a complete answer read up to the peer's close.
HttpReply parse_http_reply(const std::string& raw);

// One request on a fresh connection; status 0 when nothing complete came back.
HttpReply http_call(std::uint16_t port, std::string_view method, std::string_view target,
                    const Headers& headers = {}, std::string_view body = {});

}  // namespace quendari::fakes
