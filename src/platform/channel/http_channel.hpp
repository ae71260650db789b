#pragma once
// The command channel over loopback HTTP: lets tests, benchmarks and a browser
// reach the same command handler and events as the window, guarded by a
// per-run token and Host/Origin checks. Serves on its own I/O thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::platform {

// An interface file as the window serves it.
struct Asset {
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. the content-security policy
};

class HttpChannel {
 public:
  // Completes one call: the JSON result (sent with its keys in the order they
  // hold), or the rejection text. Callable from any thread; only the first
  // call counts.
  using Reply = std::function<void(Result<nlohmann::ordered_json>)>;
  // Receives each authorised call on the channel's I/O thread; it must not
  // block (hand the work on) and must answer through `reply` exactly once.
  using Invoke = std::function<void(std::string command, nlohmann::json args, Reply reply)>;
  // The file for a request path ("/", "/assets/app.js"), or nothing (404).
  using AssetResolver = std::function<std::optional<Asset>(std::string_view path)>;

  struct Options {
    std::uint16_t port = 0;  // 0: a free one
    std::string token;       // required on every call and on the event stream
    Invoke invoke;
    AssetResolver assets;
    // Test-hooks builds: the body of POST /test/drop (a text/uri-list), handled
    // as files dropped onto the window; none: that path is not served.
    std::function<void(std::string uri_list)> test_drop;
    std::size_t max_body_bytes = 16u << 20;
    std::size_t max_header_bytes = 64u << 10;
    // Connections answering requests at once (event streams not counted);
    // beyond it a new connection is answered 503 and closed.
    std::size_t max_connections = 64;
    // An event listener whose unsent events exceed this is disconnected.
    std::size_t max_queued_event_bytes = 8u << 20;
    std::chrono::milliseconds keepalive_interval{15000};
    // How long a connection may wait for the next request, or take to send
    // one, before it is closed.
    std::chrono::milliseconds idle_timeout{30000};
  };

  // Binds 127.0.0.1 and starts serving.
  static Result<std::shared_ptr<HttpChannel>> start(Options options);
  ~HttpChannel();
  HttpChannel(const HttpChannel&) = delete;
  HttpChannel& operator=(const HttpChannel&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // "http://127.0.0.1:<port>/?token=<token>"
  std::string address() const;

  // Sends one event to every connected listener; never waits for them.
  void publish(std::string_view event, const nlohmann::ordered_json& payload);
  // Closes the listeners and the port and joins the I/O thread; idempotent.
  void stop();

  struct Server;

 private:
  explicit HttpChannel(std::shared_ptr<Server> server);
  std::shared_ptr<Server> server_;
};

}  // namespace quendari::platform
