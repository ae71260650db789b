#pragma once
// A loopback HTTPS server that answers for the real host names, so code under
// test uses its real addresses while nothing leaves 127.0.0.1.
//
//   fakes::FakeServer server;
//   server.route("piston-data.mojang.com", "/x.jar", {.body = "abc"});
//   auto client = net::ClientBuilder().overrides(server.overrides()).build();
//
// Bodies can be generated on the fly (a 1 GiB body never sits in memory),
// sent chunked, delayed, stalled, trickled or redirected; Range is honoured
// when a route asks for it. Every request is logged. The server binds to
// 127.0.0.1 only and stops by itself after `lifetime`.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/digest_hex.hpp"
#include "state/app_state.hpp"
#include "tests/fakes/test_pki.hpp"

namespace quendari::fakes {

struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};                                // sent as is, unless generated_size is set
  std::optional<std::uint64_t> generated_size{};     // generated_body(size), made while sending
  std::optional<std::uint64_t> announced_length{};   // Content-Length to claim (default: the real size)
  bool chunked = false;                             // no Content-Length, chunked coding
  std::chrono::milliseconds delay_before_head{0};   // wait before answering (cut short by stop)
  std::optional<std::uint64_t> stall_after{};        // send this many body bytes, then nothing
  std::uint64_t trickle_bytes_per_second = 0;       // 0 = as fast as possible
  std::string redirect_to{};                         // Location; status 302 unless set to another 3xx
  bool ranges = false;                              // honour a single "bytes=a-b" Range
  std::int64_t range_surplus = 0;                   // a ranged answer sends this many bytes more (< 0: fewer)
  std::string content_type = "application/octet-stream";
};

struct LoggedRequest {
  std::string method;
  std::string host;  // Host header without the port
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string remote_addr;
  int remote_port = 0;  // tells connections apart
  bool tls = true;
  std::string target;  // the request target as sent, query included
  std::string body;  // the request body as received
  // When the request arrived and when its head was about to be sent (after
  // the route's delay), for tests that measure how many requests overlapped.
  std::chrono::steady_clock::time_point received{};
  std::chrono::steady_clock::time_point answered{};

  std::optional<std::string> header(std::string_view name) const;
};

// The byte at `offset` of every generated body, and whole bodies / digests.
char generated_byte(std::uint64_t offset);
std::string generated_body(std::uint64_t size);
std::string generated_sha1(std::uint64_t size);
using quendari::sha1_hex;

// Every real host the launcher talks to: the download allow-list, the online
// probe sites, the Microsoft, Xbox Live and game-account services and the
// maker's own service hosts.
std::vector<std::string> default_fake_hosts();

class FakeServer {
 public:
  struct Options {
    std::vector<std::string> hosts = default_fake_hosts();
    std::chrono::seconds lifetime{120};
    int worker_threads = 64;
  };
  FakeServer();
  explicit FakeServer(Options options);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Answers requests for `path` on `host` ("" = any host). A later route for
  // the same host and path replaces the earlier.
  void route(std::string host, std::string path, Route route);
  // Answers the next requests for `path` on `host` with these replies, one
  // each, in order; once they are used up the route (if any) answers again.
  void script(std::string host, std::string path, std::vector<Route> replies);
  // Answers the online check's sites with `status` (204, or 503 for offline).
  void answer_probe_sites(int status);

  int https_port() const;
  int http_port() const;  // plain HTTP listener for the same routes
  // Points every host of the options at this server (443 -> https, 80 -> http)
  // and trusts its CA.
  state::NetOverrides overrides() const;
  const TestPki& pki() const;

  std::vector<LoggedRequest> requests() const;
  std::size_t count(std::string_view path) const;  // requests for that path so far
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quendari::fakes
