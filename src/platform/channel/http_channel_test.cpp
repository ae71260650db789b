/*
 * Drives a real channel over loopback sockets and checks what a client sees: status, headers,
 * body, event text and closed connections. The fixture starts a channel whose handler records each
 * call and picks its behaviour by command name, so a test can ask for a late, double, missing or
 * failing answer. Requests go out through a simple client, or as raw bytes where timing or an
 * unfinished request matters. The handler runs on the channel's I/O thread while the test reads
 * the records, so both sides go through one mutex. Tests that need other limits start a second
 * channel in place of the first.
 */
#include "platform/channel/http_channel.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/loopback_http_client.hpp"

namespace quendari::platform {
namespace {

using nlohmann::json;
using fakes::Headers;
using fakes::http_call;
using fakes::RawConnection;

// Fixed so that tests can build headers and queries themselves; start() puts it into the options
// of every fixture channel.
constexpr const char* token = "test-token-0123456789abcdefghijklmnopqrstuvw";

// A stand-in for the dispatcher: records every call and answers by name.
class HttpChannelTest : public ::testing::Test {
 protected:
  // Gives each test a channel with default limits; a test that needs others calls start() again.
  void SetUp() override { start({}); }

  // Token and handler are set here whatever the test passed; the file resolver is filled in just
  // when the test brought none. Records in calls_ survive a restart.
  void start(HttpChannel::Options options) {
    options.token = token;
    options.invoke = [this](std::string command, json args, HttpChannel::Reply reply) {
      {
        // Runs on the I/O thread. The lock covers the recording alone and is released before any
        // reply is made. Command and arguments are copied, as the branches below still need them.
        std::lock_guard lock(mutex_);
        calls_.emplace_back(command, args);
      }
      if (command == "echo") return reply(args);
      // "echo" cannot show key order, because its arguments are a plain json object, which sorts
      // its keys; this result is built as ordered_json instead.
      if (command == "ordered") return reply(nlohmann::ordered_json{{"zeta", 1}, {"alpha", 2}});
      if (command == "refuse") return reply(fail("实例不存在"));
      // The thread takes its own copy of the reply, which keeps the call open after the handler
      // has returned.
      if (command == "from_worker") {
        std::thread([reply] { reply(json{{"worker", true}}); }).detach();
        return;
      }
      if (command == "twice") {
        reply(json(1));
        reply(json(2));
        return;
      }
      if (command == "throws") throw std::runtime_error("handler broke");
      // "drop": the reply is let go unanswered
    };
    if (!options.assets)
      options.assets = [](std::string_view path) -> std::optional<Asset> {
        if (path != "/") return std::nullopt;
        return Asset{"<!doctype html>", "text/html; charset=utf-8", {{"Content-Security-Policy", "default-src 'self'"}}};
      };
    // The old channel goes first: its destructor stops it and joins its I/O thread, so two
    // channels never write to calls_ at once.
    channel_.reset();
    auto started = HttpChannel::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    channel_ = *started;
    port_ = channel_->port();
  }

  // Adds the valid token to the given headers, so a refusal seen through this helper has another
  // cause. Tests of the token itself use http_call directly.
  fakes::HttpReply invoke(std::string_view command, std::string_view body, Headers headers = {}) {
    headers.emplace_back("Authorization", std::string("Bearer ") + token);
    return http_call(port_, "POST", std::string("/invoke/") + std::string(command), headers, body);
  }

  // Returns a copy made under the lock, so the test can inspect it while the I/O thread may still
  // add calls.
  std::vector<std::pair<std::string, json>> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> calls_;
  // Declared after the mutex and the records: members are destroyed in reverse order, so the I/O
  // thread is joined before the things its handler uses are gone.
  std::shared_ptr<HttpChannel> channel_;
  std::uint16_t port_ = 0;
};

TEST_F(HttpChannelTest, AnswersTheResultAsJson) {
  auto reply = invoke("echo", R"({"id":"a","n":[1,2]})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(json::parse(reply.body), json::parse(R"({"id":"a","n":[1,2]})"));
  EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
  // Must stop the test on failure, as calls()[0] on an empty vector is undefined.
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].first, "echo");
}

TEST_F(HttpChannelTest, ResultKeepsTheOrderOfItsKeys) {
  auto reply = invoke("ordered", "{}");
  EXPECT_EQ(reply.status, 200);
  // Compared as raw text, since parsing into json would sort the keys and hide a wrong order.
  EXPECT_EQ(reply.body, R"({"zeta":1,"alpha":2})");
}

TEST_F(HttpChannelTest, RejectionIsA400WithTheTextAsJsonString) {
  auto reply = invoke("refuse", "{}");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(json::parse(reply.body), json("实例不存在"));
}

// The page's own form: every answer a 200 envelope, as over the window channel.
TEST_F(HttpChannelTest, ThePageMayAskForAnswersInTheWindowsEnvelope) {
  const Headers envelope{{"X-Quendari-Answer", "envelope"}};
  auto ok = invoke("ordered", "{}", envelope);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":{"zeta":1,"alpha":2}})");
  auto refused = invoke("refuse", "{}", envelope);
  // In envelope form the status no longer tells success from rejection; the key "ok" or "err"
  // does.
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(json::parse(refused.body), json({{"err", "实例不存在"}}));
  // The channel's own refusals keep their status.
  EXPECT_EQ(http_call(port_, "POST", "/invoke/echo", envelope, "{}").status, 401);
}

TEST_F(HttpChannelTest, AnswerMayComeFromAnotherThreadAndOnlyTheFirstCounts) {
  auto later = invoke("from_worker", "{}");
  EXPECT_EQ(later.status, 200);
  EXPECT_EQ(json::parse(later.body), json({{"worker", true}}));
  // The handler answers 1 and then 2; the second reply is ignored, so the body is "1".
  auto twice = invoke("twice", "{}");
  EXPECT_EQ(twice.status, 200);
  EXPECT_EQ(twice.body, "1");
}

TEST_F(HttpChannelTest, AHandlerThatFailsOrNeverAnswersStillGetsAnAnswer) {
  auto thrown = invoke("throws", "{}");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(json::parse(thrown.body), json("handler broke"));
  // The handler returns without keeping the reply. Once its last copy is gone nobody can answer
  // any more, and the channel answers in its place so that the client does not wait forever.
  auto dropped = invoke("drop", "{}");
  EXPECT_EQ(dropped.status, 500);
  EXPECT_EQ(json::parse(dropped.body), json("command ended without an answer"));
}

TEST_F(HttpChannelTest, CommandNameIsDecodedFromThePath) {
  // A trailing blank must reach the dispatcher as sent, so it can refuse the name.
  invoke("echo%20", "{}");
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].first, "echo ");
  // "%2" lacks its second digit, so the name cannot be decoded; the call count below stays at 1
  // because the handler is not reached.
  auto bad = invoke("echo%2", "{}");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(HttpChannelTest, BodyMustBeAJsonObject) {
  // Valid JSON of about 200 KB, far below the default body limit of 16 MiB, so the nesting limit
  // is what refuses it. The table holds views, so this string has to outlive it.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    std::string_view body;
    std::string_view text_start;
  } cases[] = {
      {"[1,2]", "request body must be a JSON object"},
      {"\"x\"", "request body must be a JSON object"},
      {"null", "request body must be a JSON object"},
      {"{\"a\":", "request body is not valid JSON: "},
      {"not json", "request body is not valid JSON: "},
      {deep, "request body nests deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    auto reply = invoke("echo", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    // Checked before parsing, because json::parse throws on invalid text and would end the test
    // without showing the body.
    ASSERT_TRUE(json::accept(reply.body)) << reply.body;
    // Compares the start alone: for invalid JSON the parser's own message follows the colon.
    EXPECT_TRUE(json::parse(reply.body).get<std::string>().starts_with(c.text_start)) << reply.body;
  }
  EXPECT_TRUE(calls().empty());
  // No body at all is a call without arguments.
  auto empty = invoke("echo", "");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{}");
}

TEST_F(HttpChannelTest, MissingOrWrongTokenIsRefusedAndNothingRuns) {
  // A near miss: the token's first 42 characters, then a different one. The next case tries the
  // opposite, the full token with one character too many.
  const std::string wrong = std::string(token).substr(0, 42) + "X";
  const Headers cases[] = {
      {},
      {{"Authorization", "Bearer " + wrong}},
      {{"Authorization", "Bearer " + std::string(token) + "x"}},
      {{"Authorization", std::string("Basic ") + token}},
      {{"Authorization", "Bearer"}},
  };
  for (const auto& headers : cases) {
    auto reply = http_call(port_, "POST", "/invoke/echo", headers, "{}");
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.header("WWW-Authenticate"), "Bearer");
  }
  // The address form of the token is for the event stream only.
  EXPECT_EQ(http_call(port_, "POST", std::string("/invoke/echo?token=") + token, {}, "{}").status, 401);
  EXPECT_TRUE(calls().empty());
}

TEST_F(HttpChannelTest, ForeignHostOrOriginIsForbiddenEvenWithTheToken) {
  const std::string port = std::to_string(port_);
  // The token is valid in each case, so the 403 comes from the host or origin. Either check is
  // enough to refuse: the last case has a good Host, but an Origin on port 1.
  const Headers forbidden[] = {
      {{"Host", "evil.example:" + port}},
      {{"Host", "127.0.0.1:1"}},
      {{"Host", ""}},  // none at all
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
      {{"Origin", "https://127.0.0.1:" + port}},
      {{"Host", "localhost:" + port}, {"Origin", "http://localhost:1"}},
  };
  for (const auto& headers : forbidden) {
    auto reply = invoke("echo", "{}", headers);
    EXPECT_EQ(reply.status, 403) << headers.front().first << ": " << headers.front().second;
  }
  EXPECT_TRUE(calls().empty());

  // Both loopback names are accepted, in either header or in both.
  const Headers allowed[] = {
      {{"Host", "localhost:" + port}},
      {{"Origin", "http://127.0.0.1:" + port}},
      {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}},
  };
  for (const auto& headers : allowed) EXPECT_EQ(invoke("echo", "{}", headers).status, 200);
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(HttpChannelTest, OversizedBodyIsRefusedUnread) {
  HttpChannel::Options options;
  // The body below is 4104 bytes: 4096 letters and 8 characters of JSON around them. The small
  // call at the end shows the channel still serves after the refusal.
  options.max_body_bytes = 1024;
  start(options);
  std::string big = "{\"x\":\"" + std::string(4096, 'a') + "\"}";
  auto reply = invoke("echo", big);
  EXPECT_EQ(reply.status, 413);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(invoke("echo", "{}").status, 200);
}

// A refusal needs only the head: it is answered at once, while the announced
// 16 MiB body has not been sent at all, and the connection is closed unread.
TEST_F(HttpChannelTest, ARequestRefusedByItsHeadIsAnsweredBeforeItsBody) {
  // Added to the cases that expect 403 or 405, so that a missing token cannot be the reason for
  // the refusal.
  const std::string auth = std::string("Authorization: Bearer ") + token + "\r\n";
  struct Case {
    std::string head_lines;
    std::string status_line;
  } cases[] = {
      {"POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\n", "HTTP/1.1 401"},
      {"POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer nope\r\n", "HTTP/1.1 401"},
      {"POST /invoke/echo HTTP/1.1\r\nHost: evil.example\r\n" + auth, "HTTP/1.1 403"},
      {"POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://evil.example\r\n" + auth,
       "HTTP/1.1 403"},
      {"PUT /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\n" + auth, "HTTP/1.1 405"},
      {"POST /events HTTP/1.1\r\nHost: " + host() + "\r\n" + auth, "HTTP/1.1 405"},
  };
  for (const auto& c : cases) {
    // A new connection for each case, because the channel closes it after refusing.
    RawConnection connection(port_);
    // 16777216 is 16 << 20, equal to the default max_body_bytes and not above it, so the refusal
    // cannot be a 413 for size.
    ASSERT_TRUE(connection.send(c.head_lines + "Content-Length: 16777216\r\n\r\n"));
    // Three seconds is far below the default idle timeout of 30, so an answer or close that came
    // from the timeout would fail here.
    ASSERT_TRUE(connection.read_until("\r\n\r\n", std::chrono::seconds(3))) << c.head_lines;
    EXPECT_TRUE(connection.received().starts_with(c.status_line)) << connection.received();
    EXPECT_TRUE(connection.read_to_end(std::chrono::seconds(3))) << c.head_lines;
  }
  EXPECT_TRUE(calls().empty());
}

// Connections beyond the cap are turned away at once; idle ones are closed
// after the idle time, and calls flow again.
TEST_F(HttpChannelTest, CapsConnectionsAndClosesIdleOnes) {
  HttpChannel::Options options;
  options.max_connections = 4;
  // Has to outlast the 200 ms pause and the fifth connection, or slots would come free too early,
  // yet end within the 5 seconds the test waits for the idle connections to close.
  options.idle_timeout = std::chrono::milliseconds(1500);
  start(options);
  std::vector<std::unique_ptr<RawConnection>> idle;
  // These connect and send nothing: a connection takes its slot when it is accepted, not with its
  // first request.
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawConnection>(port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all accepted by now
  RawConnection turned_away(port_);
  EXPECT_TRUE(turned_away.read_to_end(std::chrono::seconds(3)));
  EXPECT_TRUE(turned_away.received().starts_with("HTTP/1.1 503 ")) << turned_away.received();
  for (auto& connection : idle) EXPECT_TRUE(connection->read_to_end(std::chrono::seconds(5)));
  // Succeeds only if the closed idle connections gave their slots back.
  EXPECT_EQ(invoke("echo", "{\"n\":1}").status, 200);
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(HttpChannelTest, OnlyPostInvokes) {
  // The token is valid, so the method is what gets refused.
  auto reply = http_call(port_, "GET", "/invoke/echo", {{"Authorization", std::string("Bearer ") + token}});
  EXPECT_EQ(reply.status, 405);
  EXPECT_TRUE(calls().empty());
}

TEST_F(HttpChannelTest, ServesInterfaceFilesWithTheirHeaders) {
  // Interface files need no token: "abc" is not the channel's token and the page is still served.
  // The query is not part of the path the resolver sees, which must be exactly "/".
  auto page = http_call(port_, "GET", "/?token=abc");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html>");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Content-Security-Policy"), "default-src 'self'");
  EXPECT_EQ(http_call(port_, "GET", "/missing.js").status, 404);
  EXPECT_EQ(http_call(port_, "POST", "/", {}, "{}").status, 405);
  // The Host check covers files too, not just calls.
  EXPECT_EQ(http_call(port_, "GET", "/", {{"Host", "rebound.example:" + std::to_string(port_)}}).status, 403);
}

TEST_F(HttpChannelTest, KeepsAConnectionOpenAcrossCalls) {
  RawConnection connection(port_);
  const std::string auth = std::string("Authorization: Bearer ") + token + "\r\n";
  // The length of 8 is the 7 characters of {"n":1} and the line break. It must be exact, as a
  // leftover byte would be read as the start of the next request on this connection.
  const std::string request = "POST /invoke/echo HTTP/1.1\r\nHost: " + host() + "\r\n" + auth +
                              "Content-Length: 8\r\n\r\n{\"n\":1}\n";
  ASSERT_TRUE(connection.send(request));
  ASSERT_TRUE(connection.read_until("{\"n\":1}"));
  ASSERT_TRUE(connection.send(request));
  // Drops the first answer; otherwise the search below would find the old text at once and prove
  // nothing.
  connection.received().clear();
  ASSERT_TRUE(connection.read_until("{\"n\":1}"));
  EXPECT_EQ(calls().size(), 2u);
}

// --- the event stream ---------------------------------------------------------

class EventStream {
 public:
  // The token goes into the query because a browser's EventSource cannot set an Authorization
  // header. The connection stays open as long as this object lives.
  EventStream(std::uint16_t port, std::string_view query) : connection_(port) {
    connection_.send("GET /events?" + std::string(query) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\n\r\n");
  }
  // Waits for the head: from then on every published event arrives.
  bool opened() { return connection_.read_until("\r\n\r\n"); }
  RawConnection& connection() { return connection_; }
  // What came after the response head, or an empty string while the head is incomplete. The 4
  // skips the "\r\n\r\n" that ends the head.
  std::string body() {
    auto& r = connection_.received();
    auto end = r.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : r.substr(end + 4);
  }

 private:
  RawConnection connection_;
};

TEST_F(HttpChannelTest, EveryListenerReceivesPublishedEvents) {
  EventStream first(port_, std::string("token=") + token);
  EventStream second(port_, std::string("token=") + token);
  // Both heads must arrive before anything is published: events are not kept for listeners that
  // join later.
  ASSERT_TRUE(first.opened());
  ASSERT_TRUE(second.opened());
  EXPECT_TRUE(first.connection().received().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(first.connection().received().find("Content-Type: text/event-stream"), std::string::npos);

  // The line break in the label has to arrive as the two characters \n inside the JSON, since a
  // raw one would end the data line early.
  channel_->publish("job-progress", nlohmann::ordered_json{{"id", "j1"}, {"label", "第一行\n第二行"}, {"done", false}});
  channel_->publish("instances-changed", nullptr);
  const std::string expected =
      "event: job-progress\ndata: {\"id\":\"j1\",\"label\":\"第一行\\n第二行\",\"done\":false}\n\n"
      "event: instances-changed\ndata: null\n\n";
  for (auto* stream : {&first, &second}) {
    ASSERT_TRUE(stream->connection().read_until("data: null\n\n"));
    // Compares the whole stream, so order and framing count as well. A keep-alive comment would
    // also show up here, but the default interval is 15 seconds.
    EXPECT_EQ(stream->body(), expected);
  }
}

// Event streams hold descriptors like sessions do: past the cap they are
// refused, so streams alone cannot take every descriptor of the launcher.
TEST_F(HttpChannelTest, EventStreamsCountInTheConnectionCap) {
  HttpChannel::Options options;
  options.max_connections = 4;
  start(options);
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<EventStream>(port_, std::string("token=") + token));
    // Waiting for the head makes sure this stream holds its slot before the next one connects.
    ASSERT_TRUE(streams.back()->opened()) << i;
    EXPECT_TRUE(streams.back()->connection().received().starts_with("HTTP/1.1 200 OK\r\n"));
  }
  // More attempts than there are slots: a refused connection must neither take a slot nor free
  // one.
  for (int i = 0; i < 6; ++i) {
    EventStream refused(port_, std::string("token=") + token);
    ASSERT_TRUE(refused.connection().read_to_end(std::chrono::seconds(3)));
    EXPECT_TRUE(refused.connection().received().starts_with("HTTP/1.1 503 ")) << refused.connection().received();
  }
  streams.pop_back();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server has seen the close
  // The closed stream gave its slot back, so an ordinary call fits in again beside the three that
  // remain.
  EXPECT_EQ(invoke("echo", "{\"n\":1}").status, 200);
}

TEST_F(HttpChannelTest, EventStreamNeedsTheToken) {
  // No token, a wrong one, and the right one with a character added, which a prefix comparison
  // would let through.
  for (std::string query : {std::string(""), std::string("token=wrong"), std::string("token=") + token + "x"}) {
    EventStream stream(port_, query);
    ASSERT_TRUE(stream.connection().read_to_end());
    EXPECT_TRUE(stream.connection().received().starts_with("HTTP/1.1 401")) << query;
  }
  // A foreign page is refused before the token is looked at.
  RawConnection foreign(port_);
  foreign.send("GET /events?token=" + std::string(token) + " HTTP/1.1\r\nHost: " + host() +
               "\r\nOrigin: http://evil.example\r\n\r\n");
  ASSERT_TRUE(foreign.read_to_end());
  EXPECT_TRUE(foreign.received().starts_with("HTTP/1.1 403"));
}

TEST_F(HttpChannelTest, KeepAliveCommentsFlowWhileIdle) {
  HttpChannel::Options options;
  // Short enough that the test need not wait for the default 15 seconds.
  options.keepalive_interval = std::chrono::milliseconds(20);
  start(options);
  EventStream stream(port_, std::string("token=") + token);
  ASSERT_TRUE(stream.opened());
  // A line that starts with a colon is a comment in the event stream format, so listeners do not
  // take it for an event.
  ASSERT_TRUE(stream.connection().read_until(": keep-alive\n\n"));
}

TEST_F(HttpChannelTest, AListenerThatStopsReadingIsDroppedWithoutHoldingOthersUp) {
  HttpChannel::Options options;
  // 256 KiB is room for about four of the 64 KiB events below.
  options.max_queued_event_bytes = 256 << 10;
  start(options);
  EventStream stalled(port_, std::string("token=") + token);
  ASSERT_TRUE(stalled.opened());

  // Far more than the socket buffers and the queue hold together.
  const json payload = std::string(64 << 10, 'x');
  constexpr int count = 160;  // 10 MiB
  auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) channel_->publish("big", payload);
  // publish() only posts to the I/O thread, so a listener that does not read must not slow this
  // loop down.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));

  // Draining now shows the channel gave up on it long before the end.
  ASSERT_TRUE(stalled.connection().read_to_end(std::chrono::seconds(20)));
  // The full stream would exceed 160 × 65536 bytes of payload alone; receiving less shows that the
  // listener was cut off.
  EXPECT_LT(stalled.body().size(), static_cast<std::size_t>(count) * (64 << 10));

  // Dropping one listener must leave the channel able to take and serve another.
  EventStream fresh(port_, std::string("token=") + token);
  ASSERT_TRUE(fresh.opened());
  channel_->publish("after", json{{"ok", true}});
  ASSERT_TRUE(fresh.connection().read_until("data: {\"ok\":true}\n\n"));
}

TEST_F(HttpChannelTest, StopClosesListenersAndThePort) {
  EventStream stream(port_, std::string("token=") + token);
  ASSERT_TRUE(stream.opened());
  // Joins the I/O thread, so the port is already closed when this returns and the connection
  // attempt below can be refused without a wait.
  channel_->stop();
  EXPECT_TRUE(stream.connection().read_to_end());
  channel_->publish("ignored", nullptr);  // harmless after stop
  RawConnection refused(port_);
  EXPECT_FALSE(refused.connected());
}

TEST(HttpChannel, AddressNamesPortAndToken) {
  HttpChannel::Options options;
  options.token = "abc";
  options.invoke = [](std::string, json, HttpChannel::Reply reply) { reply(nullptr); };
  auto channel = HttpChannel::start(options);
  ASSERT_TRUE(channel) << channel.error();
  // The options ask for port 0, so the real number is known only after binding and has to be read
  // back.
  const auto port = std::to_string((*channel)->port());
  EXPECT_EQ((*channel)->address(), "http://127.0.0.1:" + port + "/?token=abc");
  EXPECT_EQ((*channel)->origin(), "http://127.0.0.1:" + port);
}

TEST(HttpChannel, GivenPortInUseIsAnError) {
  HttpChannel::Options options;
  options.token = "abc";
  // Takes a copy of the options, so they can be changed and used again below. This channel has to
  // stay alive, as it is what occupies the port.
  auto first = HttpChannel::start(options);
  ASSERT_TRUE(first);
  options.port = (*first)->port();
  auto second = HttpChannel::start(options);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("cannot listen on 127.0.0.1:" + std::to_string(options.port)), std::string::npos);
}

TEST(HttpChannel, RefusesToStartWithoutAToken) {
  // Default options have an empty token, which is refused before a socket is opened.
  EXPECT_FALSE(HttpChannel::start({}));
}

}  // namespace
}  // namespace quendari::platform

namespace quendari::platform {
namespace {

TEST_F(HttpChannelTest, TestDropHandsTheBodyOnWithTheChecksOfACall) {
  const Headers auth{{"Authorization", std::string("Bearer ") + token}};
  // Without the hook the path is no call at all.
  EXPECT_EQ(http_call(port_, "POST", "/test/drop", auth, "file:///a.jar\r\n").status, 405);

  std::vector<std::string> drops;
  HttpChannel::Options options;
  // Called on the I/O thread, hence the lock around a vector the test reads later.
  options.test_drop = [this, &drops](std::string uri_list) {
    std::lock_guard lock(mutex_);
    drops.push_back(std::move(uri_list));
  };
  start(std::move(options));
  auto dropped = http_call(port_, "POST", "/test/drop", auth, "file:///a.jar\r\n");
  // A drop has no result to return, so success is 204 without a body.
  EXPECT_EQ(dropped.status, 204);
  EXPECT_EQ(http_call(port_, "POST", "/test/drop", {}, "file:///b.jar").status, 401);
  Headers foreign = auth;
  foreign.emplace_back("Origin", "https://evil.example");
  EXPECT_EQ(http_call(port_, "POST", "/test/drop", foreign, "file:///c.jar").status, 403);
  EXPECT_EQ(http_call(port_, "GET", "/test/drop", auth, "").status, 405);
  // The hook refers to the local vector, while the channel belongs to the fixture and outlives
  // this function. Stopping joins the I/O thread, so the hook cannot run once the vector is gone.
  channel_->stop();
  std::lock_guard lock(mutex_);
  // Exactly one drop, with its line ending untouched: the refused requests did not reach the hook.
  EXPECT_EQ(drops, std::vector<std::string>{"file:///a.jar\r\n"});
}

}  // namespace
}  // namespace quendari::platform
