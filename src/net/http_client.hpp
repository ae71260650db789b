#pragma once
// The launcher's HTTP client. Every request the launcher makes (downloads,
// catalogues, the AI service, sign-in) goes through a Client.
//
// A Client is a cheap handle: copies share one connection pool, name cache and
// TLS session cache. Transfers run on the calling thread; every wait is cut
// into steps of at most `poll` so a cancel flag is seen promptly.
//
//   auto client = ClientBuilder().user_agent("X/1").connect_timeout(10s).build();
//   auto answer = client->fetch(Request::get(url), {.cancel = flag, .body_limit = 1 << 20});
//
// For long bodies, open() returns a Transfer whose body is pulled piece by piece.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.hpp"
#include "platform/runtime/runtime.hpp"
#include "net/net_overrides.hpp"

namespace quendari::net {

using std::chrono::milliseconds;

enum class HttpVersion { automatic, http1_only };

struct ClientConfig {
  std::string user_agent;
  std::optional<milliseconds> connect_timeout;  // connection and TLS handshake
  std::optional<milliseconds> read_timeout;     // longest wait for any bytes from the server
  std::optional<milliseconds> request_timeout;  // whole request, redirects included
  RedirectPolicy redirects = RedirectPolicy::limited(10);
  bool no_proxy = false;            // ignore the proxy environment variables
  std::string local_address;        // bind outgoing connections to this address
  std::string bearer_token;         // sent as "Authorization: Bearer …" to the first origin only
  HttpVersion version = HttpVersion::automatic;  // HTTP/2 over TLS when the server offers it
  long max_idle_connections = 64;   // idle connections the pool keeps, all hosts together
  NetOverrides overrides;           // connect-to map and extra trusted CA
};

// Per-request choices.
struct RequestOptions {
  runtime::CancelFlag cancel;
  // Whole-request limit for this request (replaces the client's when shorter).
  std::optional<milliseconds> timeout;
  // open(): how long to wait for the response head before answering wait_elapsed.
  std::optional<milliseconds> head_timeout;
  // fetch(): largest body kept; more answers too_large.
  std::size_t body_limit = 16 * 1024 * 1024;
  milliseconds poll{120};
};

class Transfer;

class Client {
 public:
  // The whole answer, body included (HEAD: empty body).
  HttpResult<Response> fetch(const Request& request, const RequestOptions& options = {}) const;
  // Sends the request and waits for the head of the final answer; the body is then pulled
  // from the Transfer.
  HttpResult<Transfer> open(const Request& request, const RequestOptions& options = {}) const;

  const ClientConfig& config() const;

  struct Impl;
  explicit Client(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<const Impl> impl_;
};

// A request whose head has arrived and whose body is read piece by piece.
class Transfer {
 public:
  Transfer(Transfer&&) noexcept;
  Transfer& operator=(Transfer&&) noexcept;
  ~Transfer();  // abandons the transfer

  const ResponseHead& head() const;
  // The next piece of the body; an empty optional at the end of the body.
  // wait_elapsed when no bytes came within `wait` (if given); the piece stays
  // valid until the next call.
  HttpResult<std::optional<std::string_view>> next(std::optional<milliseconds> wait = std::nullopt);

  struct State;
  explicit Transfer(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

class ClientBuilder {
 public:
  // Starts from the process's network overrides (see net_overrides.hpp).
  ClientBuilder();
  explicit ClientBuilder(ClientConfig config) : config_(std::move(config)) {}

  ClientBuilder& user_agent(std::string value) { config_.user_agent = std::move(value); return *this; }
  ClientBuilder& connect_timeout(milliseconds value) { config_.connect_timeout = value; return *this; }
  ClientBuilder& read_timeout(milliseconds value) { config_.read_timeout = value; return *this; }
  ClientBuilder& request_timeout(milliseconds value) { config_.request_timeout = value; return *this; }
  ClientBuilder& redirects(RedirectPolicy value) { config_.redirects = std::move(value); return *this; }
  ClientBuilder& no_proxy(bool value = true) { config_.no_proxy = value; return *this; }
  ClientBuilder& local_address(std::string value) { config_.local_address = std::move(value); return *this; }
  ClientBuilder& bearer_token(std::string value) { config_.bearer_token = std::move(value); return *this; }
  ClientBuilder& version(HttpVersion value) { config_.version = value; return *this; }
  ClientBuilder& max_idle_connections(long value) { config_.max_idle_connections = value; return *this; }
  ClientBuilder& overrides(NetOverrides value) { config_.overrides = std::move(value); return *this; }

  const ClientConfig& config() const { return config_; }
  // Fails with a text when the settings cannot be applied (an unreadable CA file, say).
  Result<Client> build() const;

 private:
  ClientConfig config_;
};

}  // namespace quendari::net
