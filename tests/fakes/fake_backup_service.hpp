#pragma once
// The maker's backup service as a loopback HTTPS fake: it keeps devices,
// challenges, tokens, snapshots and objects, checks every signature and the
// derived device id against the launcher's labels, a valid token on every
// signed-in request, and at commit that each object hashes to its name. Every
// request is logged with its raw body and time. Faults: scripted answers per
// action (dropped connections, bodies cut or stalled midway, answers held back
// past the client's limit), and offsets of any kind. A chunk that resends
// bytes the service already holds is answered with the end it holds.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "tests/fakes/test_pki.hpp"

namespace quendari::fakes {

struct BackupReply {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  // Held back before the head (a time-out for the client when long enough).
  std::chrono::milliseconds delay{0};
  // Sends the head and this many body bytes of a longer announced body, then
  // cuts the connection.
  std::optional<std::size_t> cut_after;
  // Stalls this long after `cut_after` bytes before cutting.
  std::chrono::milliseconds stall{0};
  std::vector<std::pair<std::string, std::string>> headers;
  // Cuts the connection without answering at all.
  bool drop = false;

  static BackupReply dropped() {
    BackupReply reply;
    reply.drop = true;
    return reply;
  }

  BackupReply() = default;
  BackupReply(int status, std::string body, std::string content_type = "application/json",
              std::chrono::milliseconds delay = {}, std::optional<std::size_t> cut_after = {},
              std::chrono::milliseconds stall = {}, std::vector<std::pair<std::string, std::string>> headers = {})
      : status(status), body(std::move(body)), content_type(std::move(content_type)), delay(delay),
        cut_after(cut_after), stall(stall), headers(std::move(headers)) {}
};

struct BackupRequest {
  std::string method;
  std::string action;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> query;
  std::string authorization;
  std::string content_type;
  std::string user_agent;
  std::string body;
  std::chrono::steady_clock::time_point received;
  std::chrono::steady_clock::time_point answered;
};

struct BackupSnapshot {
  std::string device;
  std::string manifest;
  std::string preview;
  std::vector<std::pair<std::string, std::uint64_t>> objects;  // as announced, duplicates kept
  bool committed = false;
};

class FakeBackupService {
 public:
  struct Options {
    std::string fixed_token;  // every sign-in gets this token (any registered device)
    bool lenient = false;     // chunks accepted at any offset, tokens not checked
    std::chrono::seconds lifetime{900};
  };
  FakeBackupService();
  explicit FakeBackupService(Options options);
  ~FakeBackupService();
  FakeBackupService(const FakeBackupService&) = delete;
  FakeBackupService& operator=(const FakeBackupService&) = delete;

  int port() const;
  // Maps the built-in service's host to this server and trusts its CA.
  state::NetOverrides overrides() const;
  const TestPki& pki() const;

  // Answers the next requests of `action` with these replies, in order,
  // instead of the service's own handling.
  void script(const std::string& action, std::vector<BackupReply> replies);
  // What prepare reports as held for an object (any JSON value), instead of
  // the bytes really held.
  void set_prepare_offset(const std::string& object, nlohmann::json offset);
  // Added to every chunk answer's offset (0: the real end).
  void set_chunk_answer(std::optional<nlohmann::json> offset);
  // Held back before every answer of `action`.
  void set_delay(const std::string& action, std::chrono::milliseconds delay);

  // Service state, for checks.
  std::vector<BackupRequest> requests() const;
  std::vector<BackupRequest> requests(const std::string& action) const;
  // The requests logged after the first `first`.
  std::vector<BackupRequest> requests_since(std::size_t first) const;
  bool registered(const std::string& device) const;
  std::map<std::string, BackupSnapshot> snapshots() const;
  std::map<std::string, std::string> objects() const;  // name -> bytes held
  void put_object(const std::string& name, std::string bytes);
  void put_snapshot(const std::string& id, BackupSnapshot snapshot);
  // Extra members of the index answer, and elements appended to its array.
  void set_index_extra(nlohmann::json members, nlohmann::json extra_elements);
  // Answers the index with exactly this body.
  void set_index_body(std::optional<std::string> body);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quendari::fakes
