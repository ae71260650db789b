// One request from its first address to the head of its final answer, then its
// body piece by piece. Redirects are followed here, one hop at a time, so the
// client's policy sees every target. Each transfer owns a curl multi handle on
// the calling thread; the client's share handle pools connections across them.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "net/curl_client_impl.hpp"

namespace quendari::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Bytes kept in memory before the transfer is paused until the caller reads.
constexpr std::size_t kBufferCap = 512 * 1024;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// scheme://host[:port] of an absolute address, lower-cased, for "same origin" tests.
std::string origin_of(const std::string& url) {
  std::string result;
  if (CURLU* u = curl_url()) {
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      char* scheme = nullptr;
      char* host = nullptr;
      char* port = nullptr;
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
      curl_url_get(u, CURLUPART_HOST, &host, 0);
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      result = fmt::format("{}://{}:{}", scheme ? scheme : "", host ? host : "", port ? port : "");
      std::transform(result.begin(), result.end(), result.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      curl_free(scheme);
      curl_free(host);
      curl_free(port);
    }
    curl_url_cleanup(u);
  }
  return result;
}

// The absolute address a Location header names, resolved against the address
// that answered, as curl itself resolves it when it follows. Read from the
// head rather than from curl's redirect address, which curl fills in only
// once the redirect's body has been read to its end.
std::optional<std::string> redirect_target(const std::string& base, const std::string& location) {
  std::optional<std::string> resolved;
  if (CURLU* u = curl_url()) {
    char* text = nullptr;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
      resolved = text;
    }
    curl_free(text);
    curl_url_cleanup(u);
  }
  return resolved;
}

HttpError curl_error(CURLcode code, const char* detail) {
  HttpErrorKind kind = HttpErrorKind::transport;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      kind = HttpErrorKind::timeout;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_INTERFACE_FAILED:
      kind = HttpErrorKind::connect;
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      kind = HttpErrorKind::invalid;
      break;
    default:
      break;
  }
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text = fmt::format("{}: {}", text, detail);
  return HttpError{kind, std::move(text)};
}

}  // namespace

struct Transfer::State {
  std::shared_ptr<const Client::Impl> client;
  RequestOptions options;
  Request request;  // of the current hop
  std::string first_origin;
  ResponseHead head;

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  // Head of the current hop.
  std::vector<Header> hop_headers;
  bool head_done = false;
  long hop_status = 0;
  // Body.
  std::string buffer;
  std::string piece;
  bool paused = false;
  bool connected = false;  // connecting is bounded by the connect time-out instead
  bool finished = false;
  CURLcode result = CURLE_OK;

  std::optional<SteadyClock::time_point> deadline;  // whole request
  SteadyClock::time_point last_activity = SteadyClock::now();

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { end_hop(); }

  void end_hop() {
    if (easy) {
      if (multi) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    if (multi) {
      curl_multi_cleanup(multi);
      multi = nullptr;
    }
    curl_slist_free_all(header_list);
    header_list = nullptr;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    const size_t n = size * count;
    self->last_activity = SteadyClock::now();
    if (self->head_done) return n;  // trailers
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      self->hop_headers.clear();
    } else if (trim(line).empty()) {
      long status = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &status);
      // Interim answers (100 Continue and the like) come before the real head.
      if (status >= 200 || status == 101 || status == 0) {
        self->hop_status = status;
        self->head_done = true;
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      self->hop_headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<State*>(self_ptr);
    const size_t n = size * count;
    self->last_activity = SteadyClock::now();
    if (self->buffer.size() >= kBufferCap) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->buffer.append(data, n);
    return n;
  }

  // The connection (TLS included) is up; from here on the read time-out applies.
  static int on_connected(void* self_ptr, char*, char*, int, int) {
    auto* self = static_cast<State*>(self_ptr);
    self->connected = true;
    self->last_activity = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
  }

  HttpResult<void> start_hop() {
    const auto& config = client->config;
    hop_headers.clear();
    head_done = false;
    hop_status = 0;
    buffer.clear();
    paused = false;
    connected = false;
    finished = false;
    result = CURLE_OK;
    error_text[0] = '\0';

    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) return std::unexpected(HttpError{HttpErrorKind::invalid, "网络组件初始化失败"});

    auto set = [&](auto option, auto value) { return curl_easy_setopt(easy, option, value) == CURLE_OK; };
    bool ok = set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_SHARE, client->share.get()) &&
              set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_ERRORBUFFER, error_text) &&
              set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_FOLLOWLOCATION, 0L) &&
              set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
              // A lookup still running when the transfer ends is left to finish on its own:
              // otherwise ending the transfer waits for the system resolver, whatever the
              // request's time limit said.
              set(CURLOPT_QUICK_EXIT, 1L) &&
              set(CURLOPT_HEADERFUNCTION, &State::on_header) && set(CURLOPT_HEADERDATA, this) &&
              set(CURLOPT_WRITEFUNCTION, &State::on_body) && set(CURLOPT_WRITEDATA, this) &&
              set(CURLOPT_PREREQFUNCTION, &State::on_connected) && set(CURLOPT_PREREQDATA, this) &&
              set(CURLOPT_HTTP_VERSION, config.version == HttpVersion::http1_only ? long{CURL_HTTP_VERSION_1_1}
                                                                                  : long{CURL_HTTP_VERSION_2TLS});
    if (ok && !config.user_agent.empty()) ok = set(CURLOPT_USERAGENT, config.user_agent.c_str());
    if (ok && config.connect_timeout) ok = set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout->count()));
    if (ok && config.no_proxy) ok = set(CURLOPT_NOPROXY, "*");
    if (ok && !config.local_address.empty())
      ok = set(CURLOPT_INTERFACE, fmt::format("host!{}", config.local_address).c_str());
    if (ok && client->connect_to) ok = set(CURLOPT_CONNECT_TO, client->connect_to);
    if (ok && !client->ca_path.empty()) {
      ok = set(CURLOPT_CAPATH, client->ca_path.c_str()) &&
           set(CURLOPT_CAINFO, client->ca_file.empty() ? nullptr : client->ca_file.c_str());
    } else if (ok && !client->ca_bundle.empty()) {
      curl_blob blob{const_cast<char*>(client->ca_bundle.data()), client->ca_bundle.size(), CURL_BLOB_NOCOPY};
      ok = set(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (ok) {
      if (request.method == "HEAD") {
        ok = set(CURLOPT_NOBODY, 1L);
      } else if (request.method != "GET" || request.body) {
        if (request.method != "POST") ok = set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // The body stays in this state until the hop ends, so curl sends it
        // from here rather than from a copy of its own (a megabyte per chunk
        // of an upload).
        const char* data = request.body ? request.body->data() : "";
        const auto size = static_cast<curl_off_t>(request.body ? request.body->size() : 0);
        ok = ok && set(CURLOPT_POSTFIELDSIZE_LARGE, size) && set(CURLOPT_POSTFIELDS, data);
      }
    }
    // Headers: the bearer only to the origin it was meant for.
    if (ok && !config.bearer_token.empty() && origin_of(request.url) == first_origin)
      header_list = curl_slist_append(header_list, fmt::format("Authorization: Bearer {}", config.bearer_token).c_str());
    if (ok && request.body) header_list = curl_slist_append(header_list, "Expect:");
    for (const auto& h : request.headers) {
      if (!ok) break;
      header_list = curl_slist_append(header_list, fmt::format("{}: {}", h.name, h.value).c_str());
      ok = header_list != nullptr;
    }
    if (ok && header_list) ok = set(CURLOPT_HTTPHEADER, header_list);
    if (!ok) return std::unexpected(HttpError{HttpErrorKind::invalid, "无法设置网络请求"});
    // The pool is shared between transfers, but each transfer's multi handle
    // decides how many idle connections the pool may keep when it returns one.
    if (curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, config.max_idle_connections) != CURLM_OK ||
        curl_multi_add_handle(multi, easy) != CURLM_OK)
      return std::unexpected(HttpError{HttpErrorKind::invalid, "无法设置网络请求"});
    last_activity = SteadyClock::now();
    return {};
  }

  // Runs the transfer until `done()` holds or it ends; answers why it stopped
  // when that is not `done()`.
  template <class Done>
  HttpResult<void> pump(Done done, std::optional<SteadyClock::time_point> wait_until) {
    const auto& config = client->config;
    for (;;) {
      if (done()) return {};
      if (finished) {
        if (result != CURLE_OK) return std::unexpected(curl_error(result, error_text));
        return {};
      }
      if (runtime::is_cancelled(options.cancel)) return std::unexpected(HttpError{HttpErrorKind::cancelled, "已取消"});
      const auto now = SteadyClock::now();
      if (deadline && now >= *deadline) return std::unexpected(HttpError{HttpErrorKind::timeout, "请求超时"});
      if (config.read_timeout && connected && now - last_activity >= *config.read_timeout)
        return std::unexpected(HttpError{HttpErrorKind::timeout, "读取超时"});
      if (wait_until && now >= *wait_until) return std::unexpected(HttpError{HttpErrorKind::wait_elapsed, "等待超时"});

      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK)
        return std::unexpected(HttpError{HttpErrorKind::transport, "网络传输失败"});
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          finished = true;
          result = msg->data.result;
        }
      }
      if (done() || finished) continue;

      auto wait = options.poll;
      auto cap = [&](SteadyClock::time_point t) {
        auto left = std::chrono::duration_cast<milliseconds>(t - SteadyClock::now()) + milliseconds(1);
        wait = std::clamp(left, milliseconds(0), wait);
      };
      if (deadline) cap(*deadline);
      if (wait_until) cap(*wait_until);
      if (config.read_timeout && connected) cap(last_activity + *config.read_timeout);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }

  void fill_head() {
    head.status = static_cast<int>(hop_status);
    head.final_url = request.url;
    head.headers = hop_headers;
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    head.http_version = version == CURL_HTTP_VERSION_1_0   ? 10
                        : version == CURL_HTTP_VERSION_1_1 ? 11
                        : version == CURL_HTTP_VERSION_2_0 ? 20
                        : version == CURL_HTTP_VERSION_3   ? 30
                                                           : 0;
    head.content_length.reset();
    // Only an exact, plain length counts as announced (not with chunked coding).
    if (!find_header(hop_headers, "Transfer-Encoding")) {
      if (auto length = find_header(hop_headers, "Content-Length")) {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
        if (ec == std::errc() && end == length->data() + length->size() && !length->empty()) head.content_length = value;
      }
    }
  }
};

Transfer::Transfer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Transfer::Transfer(Transfer&&) noexcept = default;
Transfer& Transfer::operator=(Transfer&&) noexcept = default;
Transfer::~Transfer() = default;

const ResponseHead& Transfer::head() const { return state_->head; }

HttpResult<std::optional<std::string_view>> Transfer::next(std::optional<milliseconds> wait) {
  State& s = *state_;
  s.piece.clear();
  if (s.buffer.empty() && !s.finished) {
    std::optional<SteadyClock::time_point> until;
    if (wait) until = SteadyClock::now() + *wait;
    auto waited = s.pump([&] { return !s.buffer.empty(); }, until);
    if (!waited) return std::unexpected(std::move(waited.error()));
  }
  if (s.buffer.empty()) {
    if (s.result != CURLE_OK) return std::unexpected(curl_error(s.result, s.error_text));
    return std::optional<std::string_view>();
  }
  std::swap(s.piece, s.buffer);
  if (s.paused) {
    s.paused = false;
    s.last_activity = SteadyClock::now();
    curl_easy_pause(s.easy, CURLPAUSE_CONT);
  }
  return std::optional<std::string_view>(s.piece);
}

HttpResult<Transfer> Client::open(const Request& request, const RequestOptions& options) const {
  auto state = std::make_unique<Transfer::State>();
  Transfer::State& s = *state;
  s.client = impl_;
  s.options = options;
  s.request = request;
  s.first_origin = origin_of(request.url);
  s.head.visited.push_back(request.url);
  const auto started = SteadyClock::now();
  auto limit = impl_->config.request_timeout;
  if (options.timeout && (!limit || *options.timeout < *limit)) limit = options.timeout;
  if (limit) s.deadline = started + *limit;
  std::optional<SteadyClock::time_point> head_until;
  if (options.head_timeout) head_until = started + *options.head_timeout;

  for (;;) {
    if (auto started_hop = s.start_hop(); !started_hop) return std::unexpected(std::move(started_hop.error()));
    auto waited = s.pump([&] { return s.head_done; }, head_until);
    if (!waited) return std::unexpected(std::move(waited.error()));
    if (!s.head_done) return std::unexpected(HttpError{HttpErrorKind::transport, "服务器没有返回响应"});
    s.fill_head();

    if (!is_redirect(s.hop_status) || !impl_->config.redirects.follows()) break;
    const auto location = s.head.header("Location");
    auto resolved = location && !location->empty() ? redirect_target(s.request.url, *location) : std::nullopt;
    if (!resolved) break;
    std::string target = std::move(*resolved);
    if (auto allowed = impl_->config.redirects.check(target, s.head.visited); !allowed) {
      if (impl_->config.redirects.answers_refused()) break;
      return std::unexpected(HttpError{HttpErrorKind::redirect, allowed.error()});
    }
    s.head.visited.push_back(target);
    s.end_hop();
    // As browsers do: 303 turns everything but HEAD into GET, 301/302 turn POST into GET.
    if ((s.hop_status == 303 && s.request.method != "HEAD") ||
        ((s.hop_status == 301 || s.hop_status == 302) && s.request.method == "POST")) {
      s.request.method = "GET";
      s.request.body.reset();
    }
    s.request.url = std::move(target);
  }
  return Transfer(std::move(state));
}

}  // namespace quendari::net
