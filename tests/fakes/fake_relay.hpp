#pragma once
// A relay on 127.0.0.1 that speaks the launcher's relay protocol over ws://,
// or wss:// with a test certificate for the relay's real host names. It pairs
// "create"/"created", answers a guest's "join" with a "connect" on the room's
// control connection, pairs the host's "host_data" connection with that guest
// and forwards binary messages between them. A "check" of a room it created
// (room and token) is answered {"type":"checked"}, any other with an error.
// A plain GET of a path ending "/health" gets the health answer. Faults are
// scripted; what the launcher sent is logged.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/net_overrides.hpp"

namespace quendari::fakes {

// What the relay answers to the next connection's first message instead of
// following the protocol.
struct RelayReply {
  enum class Kind { text, binary, ping, close, silence, drop };
  Kind kind = Kind::text;
  std::string payload;
};

class FakeRelay {
 public:
  struct Options {
    bool tls = false;
    std::vector<std::string> hosts;  // the certificate's names (tls)
  };
  FakeRelay();
  explicit FakeRelay(Options options);
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  int port() const;
  // "ws://127.0.0.1:<port>/relay".
  std::string loopback_url() const;
  // Sends `url`'s host and port here and trusts the test CA (tls).
  net::NetOverrides overrides_for(const std::string& url) const;

  // Faults.
  void never_upgrade(bool on);            // accept TCP, then never answer
  void script_reply(RelayReply reply);    // the next connection's first message gets this
  void omit_connect_key(bool on);         // "connect" messages without "key"
  void text_mid_game(bool on);            // a text frame to the host's data link after its first bytes
  void send_control(const std::string& text);     // a text frame on every open control connection
  void ping_control(const std::string& payload);  // a Ping on every open control connection
  void delay_check(std::chrono::milliseconds delay);  // before answering a "check"
  // The body of every health answer (status 200); by default the relay's own name and protocol 1.
  void health_answer(std::string body);

  // What the launcher did.
  std::vector<std::vector<std::string>> upgrade_header_names() const;  // one list per upgrade, lower case
  std::vector<nlohmann::json> host_data_messages() const;
  std::vector<std::chrono::steady_clock::time_point> control_pings() const;
  std::vector<std::string> control_pongs() const;
  std::size_t open_controls() const;   // control connections still open
  std::size_t forwarding_links() const;  // paired guest/host connections still forwarding
  std::vector<nlohmann::json> check_messages() const;  // every "check" received, in order
  std::size_t health_requests() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quendari::fakes
