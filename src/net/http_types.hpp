#pragma once
// What goes into and comes out of the launcher's HTTP client. No curl here:
// every subsystem includes this.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quendari::net {

struct Header {
  std::string name;
  std::string value;
};

// Case-insensitive lookup of the first header with that name.
std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // sent as given, after the client's own
  std::optional<std::string> body;

  static Request get(std::string url) { return Request{"GET", std::move(url), {}, std::nullopt}; }
  static Request head(std::string url) { return Request{"HEAD", std::move(url), {}, std::nullopt}; }
  Request& header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
  }
};

// Status line and headers of the answer that ended the request (the last hop
// when redirects were followed).
struct ResponseHead {
  int status = 0;
  std::string final_url;                        // the address that finally answered
  std::vector<std::string> visited;             // the first address and every redirect target followed
  std::vector<Header> headers;
  std::optional<std::uint64_t> content_length;  // only when the answer announces an exact length
  int http_version = 0;                         // 10, 11, 20 or 30

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct Response : ResponseHead {
  std::string body;
};

enum class HttpErrorKind {
  cancelled,     // the caller's cancel flag was set
  wait_elapsed,  // the caller's own wait (head or next piece) passed first
  timeout,       // one of the client's time-outs (connect, read, whole request)
  connect,       // name resolution, connection or TLS failed
  redirect,      // the redirect policy refused a target
  too_large,     // the body passed the caller's limit
  transport,     // anything else the transfer reported (connection lost, bad answer)
  invalid,       // the request could not be set up
};

struct HttpError {
  HttpErrorKind kind;
  std::string message;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

// Decides about each redirect the server answers with. `target` is the absolute
// address the server points to; `visited` holds the first address and every
// target followed so far. An error stops the request with that text.
using RedirectCheck = std::function<Status(const std::string& target, const std::vector<std::string>& visited)>;

class RedirectPolicy {
 public:
  // Redirect answers are returned to the caller as they are.
  static RedirectPolicy none() { return RedirectPolicy(Mode::none, 0, {}); }
  // Follows at most `max` redirects; one more ends the request with an error.
  static RedirectPolicy limited(int max) { return RedirectPolicy(Mode::limited, max, {}); }
  static RedirectPolicy custom(RedirectCheck check) { return RedirectPolicy(Mode::custom, 0, std::move(check)); }
  // As custom, but a refused redirect is not an error: its own answer is
  // returned, as with none().
  static RedirectPolicy custom_answering(RedirectCheck check) {
    return RedirectPolicy(Mode::custom_answering, 0, std::move(check));
  }

  bool follows() const { return mode_ != Mode::none; }
  // Whether to follow `target`: ok to follow, else the reason to stop.
  Status check(const std::string& target, const std::vector<std::string>& visited) const;
  // Whether a refused redirect's answer is the answer rather than an error.
  bool answers_refused() const { return mode_ == Mode::custom_answering; }

 private:
  enum class Mode { none, limited, custom, custom_answering };
  RedirectPolicy(Mode mode, int max, RedirectCheck check) : mode_(mode), max_(max), check_(std::move(check)) {}
  Mode mode_;
  int max_;
  RedirectCheck check_;
};

}  // namespace quendari::net
