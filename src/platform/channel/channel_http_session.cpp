// Requests of the HTTP command channel: checks, calls, interface files.
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/compact_json.hpp"
#include "platform/channel/channel_request.hpp"
#include "platform/channel/channel_token.hpp"
#include "platform/channel/http_channel_server.hpp"
#include "platform/command_body.hpp"

namespace quendari::platform {
namespace {

namespace http = beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

std::string json_text(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(HttpChannel::Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    ++server_.sessions;
  }
  ~HttpSession() { --server_.sessions; }
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // The head first: a request refused by its head is answered before a byte
  // of its body is read or held.
  void read_request() {
    parser_.emplace();
    parser_->body_limit(server_.options.max_body_bytes);
    parser_->header_limit(static_cast<std::uint32_t>(server_.options.max_header_bytes));
    stream_.expires_after(server_.options.idle_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  // Sends a JSON answer to the call this connection is waiting for.
  void answer(http::status status, std::string body) {
    send(make_response(status, std::move(body), "application/json; charset=utf-8"));
  }

 private:
  void on_head(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit) return on_read(ec);
    if (ec) return;  // closed, timed out or not HTTP: drop the connection
    const Request& head = parser_->get();
    request_.version(head.version());
    if (!head_allowed(head)) return;
    stream_.expires_after(server_.options.idle_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code read_ec, std::size_t) { self->on_read(read_ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      request_ = Request{};  // answer in HTTP/1.1 whatever was half-read
      if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "request body too large");
      return refuse(http::status::request_header_fields_too_large, "request header too large");
    }
    if (ec) return;  // closed, timed out or not HTTP: drop the connection
    stream_.expires_never();
    request_ = parser_->release();
    handle();
  }

  static constexpr std::string_view kInvokePrefix = "/invoke/";

  // Every check the head allows: Host, Origin, method and token. Refuses (and
  // answers false) on the first that fails.
  bool head_allowed(const Request& head) {
    // Host and Origin first: a foreign page learns nothing, not even whether a token fits.
    auto host = head[http::field::host];
    if (!channel_host_allowed(std::string_view(host.data(), host.size()), server_.port))
      return refused(http::status::forbidden, "forbidden host");
    if (auto origin = head.find(http::field::origin); origin != head.end()) {
      auto value = origin->value();
      if (!channel_origin_allowed(std::string_view(value.data(), value.size()), server_.port))
        return refused(http::status::forbidden, "forbidden origin");
    }
    const auto target = split_target(std::string_view(head.target().data(), head.target().size()));
    const bool events = target.path == "/events";
    const bool invoke = target.path.starts_with(kInvokePrefix) || test_drop(target.path);
    const auto wanted = invoke ? http::verb::post : http::verb::get;
    if (head.method() != wanted) return refused(http::status::method_not_allowed, "method not allowed");
    // EventSource cannot send headers, so the stream also takes the token from the address.
    if ((events && !authorised(head, target.query)) || (invoke && !authorised(head, std::nullopt)))
      return refused(http::status::unauthorized, "missing or wrong channel token");
    return true;
  }

  // A request whose head passed every check.
  void handle() {
    const auto target = split_target(std::string_view(request_.target().data(), request_.target().size()));
    if (target.path == "/events") return start_event_listener(server_, stream_.release_socket());
    if (target.path.starts_with(kInvokePrefix)) return handle_invoke(target.path.substr(kInvokePrefix.size()));
    if (test_drop(target.path)) {
      server_.options.test_drop(request_.body());
      return send(make_response(http::status::no_content, "", "text/plain; charset=utf-8"));
    }
    handle_asset(target.path);
  }

  // Files "dropped" onto the window by a test: only where the channel was given the hook.
  bool test_drop(std::string_view path) const { return path == "/test/drop" && server_.options.test_drop; }

  bool authorised(const Request& head, std::optional<std::string_view> query) {
    auto header = head[http::field::authorization];
    if (auto given = bearer_token(std::string_view(header.data(), header.size())))
      return tokens_equal(server_.options.token, *given);
    if (query) {
      if (auto given = query_value(*query, "token")) return tokens_equal(server_.options.token, *given);
    }
    return false;
  }

  void handle_invoke(std::string_view encoded_name) {
    // The page asks for every answer as 200 {"ok": value} or {"err": text},
    // the form its window channel gives: a browser logs each 4xx it receives
    // as an error, and a refusal is an answer, not an error.
    const bool envelope = request_["X-Quendari-Answer"] == "envelope";
    auto command = percent_decode(encoded_name);
    if (!command) return reject("invalid command name in the request path");
    nlohmann::json args;
    const std::string& body = request_.body();
    if (body.empty()) {
      args = nlohmann::json::object();  // a call without arguments may leave the body out
    } else {
      auto parsed = parse_command_body(body);
      if (!parsed) return reject(parsed.error());
      if (!parsed->is_object()) return reject("request body must be a JSON object");
      args = std::move(*parsed);
    }
    run_call(std::move(*command), std::move(args), envelope);
  }

  void run_call(std::string command, nlohmann::json args, bool envelope);

  void handle_asset(std::string_view path) {
    std::optional<Asset> asset;
    if (server_.options.assets) {
      try {
        asset = server_.options.assets(path);
      } catch (...) {
        asset.reset();
      }
    }
    if (!asset) return send(make_response(http::status::not_found, "not found", "text/plain; charset=utf-8"));
    auto res = make_response(http::status::ok, std::move(asset->body), asset->content_type);
    for (auto& [name, value] : asset->headers) res.set(name, value);
    send(std::move(res));
  }

  // A 400 carrying the shell's rejection text, like a command's own rejection.
  void reject(std::string_view text) { answer(http::status::bad_request, json_text(text)); }

  // Refusals end the connection: the rest of what the peer sent is not trusted.
  void refuse(http::status status, std::string_view text) {
    auto res = make_response(status, json_text(text), "application/json; charset=utf-8");
    if (status == http::status::unauthorized) res.set(http::field::www_authenticate, "Bearer");
    res.keep_alive(false);
    send(std::move(res));
  }

  bool refused(http::status status, std::string_view text) {
    refuse(status, text);
    return false;
  }

  Response make_response(http::status status, std::string body, std::string_view content_type) {
    Response res{status, request_.version()};
    res.set(http::field::content_type, content_type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(request_.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  void send(Response res) {
    auto held = std::make_shared<Response>(std::move(res));
    stream_.expires_after(server_.options.idle_timeout);
    http::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (!held->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      self->read_request();
    });
  }

  HttpChannel::Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
};

// The answer of one call. Only the first completion counts; a call whose every
// reply handle is dropped unanswered still gets an answer instead of a hang.
class PendingCall {
 public:
  PendingCall(std::shared_ptr<asio::io_context> io, std::shared_ptr<HttpSession> session)
      : io_(std::move(io)), session_(std::move(session)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() { complete(http::status::internal_server_error, json_text("command ended without an answer")); }

  void complete(http::status status, std::string body) {
    std::shared_ptr<HttpSession> session;
    {
      std::lock_guard lock(mutex_);
      if (!session_) return;
      session = std::move(session_);
    }
    // The connection is only ever touched on the I/O thread; the session
    // reference travels there with the answer.
    asio::post(*io_, [session = std::move(session), status, body = std::move(body)]() mutable {
      session->answer(status, std::move(body));
    });
  }

 private:
  std::shared_ptr<asio::io_context> io_;
  std::mutex mutex_;
  std::shared_ptr<HttpSession> session_;
};

void HttpSession::run_call(std::string command, nlohmann::json args, bool envelope) {
  auto call = std::make_shared<PendingCall>(server_.io, shared_from_this());
  HttpChannel::Reply reply = [call, envelope](Result<nlohmann::ordered_json> result) {
    if (envelope) {
      nlohmann::ordered_json answer = nlohmann::ordered_json::object();
      if (result)
        answer["ok"] = std::move(*result);
      else
        answer["err"] = result.error();
      call->complete(http::status::ok, compact_json(answer));
    } else if (result) {
      call->complete(http::status::ok, compact_json(*result));
    } else {
      call->complete(http::status::bad_request, json_text(result.error()));
    }
  };
  try {
    server_.options.invoke(std::move(command), std::move(args), std::move(reply));
  } catch (const std::exception& e) {
    call->complete(http::status::internal_server_error, json_text(e.what()));
  } catch (...) {
    call->complete(http::status::internal_server_error, json_text("command failed"));
  }
}

}  // namespace

void start_http_session(HttpChannel::Server& server, tcp::socket socket) {
  std::make_shared<HttpSession>(server, std::move(socket))->read_request();
}

}  // namespace quendari::platform
