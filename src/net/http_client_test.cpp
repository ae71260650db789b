/*
 * Runs the client against local servers that stand in for real hosts, and checks both the answers
 * it returns and the requests the server logged. In the fixture tests, routes are registered
 * first, then a client is built with the server's overrides, so an ordinary https address ends up
 * at the fake server. Expected failures are told apart by their HttpErrorKind, since callers must
 * distinguish a time-out, an elapsed wait, a cancel and a refused redirect. Timing tests compare
 * steady-clock readings with generous upper bounds. The last two tests do without the fixture: one
 * needs nginx for HTTP/2, the other only reads environment variables.
 */
#include "net/http_client.hpp"

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "net/net_overrides.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/nginx_server.hpp"

namespace quendari::net {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;

constexpr const char* kGameHost = "piston-data.mojang.com";

// Addresses keep the public host name, so certificate checks and origin comparisons work on that
// name while the connect-to override picks the real destination.
std::string client_url(std::string_view path) { return fmt::format("https://{}{}", kGameHost, path); }

class HttpClientTest : public ::testing::Test {
 protected:
  // The server's overrides are applied last and replace those already in the builder, so a test
  // that needs different overrides has to build its client itself.
  Client make(ClientBuilder builder = ClientBuilder()) {
    auto client = builder.overrides(server.overrides()).build();
    EXPECT_TRUE(client) << client.error();
    return *client;
  }
  FakeServer server;
};

TEST_F(HttpClientTest, FetchesOverTlsWithTheTestCaAndSendsUserAgentAndHeaders) {
  server.route(kGameHost, "/a", {.headers = {{"X-Answer", "42"}}, .body = "hello"});
  auto client = make(ClientBuilder().user_agent("Probe/1.0"));
  auto answer = client.fetch(Request::get(client_url("/a")).header("X-Asked", "yes"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello");
  EXPECT_EQ(answer->content_length, 5u);
  // Asked for in lower case although the route sends "X-Answer": header lookup must ignore case.
  EXPECT_EQ(answer->header("x-answer"), "42");
  EXPECT_EQ(answer->final_url, client_url("/a"));
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].host, kGameHost);
  EXPECT_TRUE(log[0].tls);
  EXPECT_EQ(log[0].header("User-Agent"), "Probe/1.0");
  EXPECT_EQ(log[0].header("X-Asked"), "yes");
}

TEST_F(HttpClientTest, RefusesAServerTheCaDoesNotVouchFor) {
  server.route(kGameHost, "/a", {.body = "x"});
  auto overrides = server.overrides();
  // Only the extra CA is dropped. The connect-to map stays, so the client still reaches the fake
  // server and fails on its certificate, which curl_error() reports as connect.
  overrides.extra_ca_file.clear();
  auto client = ClientBuilder().overrides(overrides).build();
  ASSERT_TRUE(client);
  auto answer = client->fetch(Request::get(client_url("/a")));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::connect);
  // A count of zero shows that the handshake failed before any request was sent.
  EXPECT_EQ(server.count("/a"), 0u);
}

TEST_F(HttpClientTest, ChunkedBodyHasNoAnnouncedLength) {
  server.route(kGameHost, "/c", {.generated_size = 300000, .chunked = true});
  auto answer = make().fetch(Request::get(client_url("/c")));
  ASSERT_TRUE(answer) << answer.error().message;
  // fill_head() leaves the length unset when Transfer-Encoding is present, so callers must cope
  // with an unknown size.
  EXPECT_FALSE(answer->content_length);
  EXPECT_EQ(answer->body, fakes::generated_body(300000));
}

TEST_F(HttpClientTest, BodyLimitIsEnforced) {
  server.route(kGameHost, "/big", {.generated_size = 2000});
  RequestOptions options;
  // The limit is inclusive: a 2000-byte body is too large for 1999 but passes at exactly 2000.
  options.body_limit = 1999;
  auto answer = make().fetch(Request::get(client_url("/big")), options);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::too_large);
  options.body_limit = 2000;
  EXPECT_TRUE(make().fetch(Request::get(client_url("/big")), options));
}

TEST_F(HttpClientTest, RedirectPolicies) {
  server.route(kGameHost, "/r1", {.redirect_to = client_url("/r2")});
  server.route(kGameHost, "/r2", {.status = 301, .redirect_to = "/end"});  // relative target
  server.route(kGameHost, "/end", {.body = "done"});

  // Two redirects, /r1 to /r2 and /r2 to /end, use up limited(2) exactly. The relative "/end" is
  // resolved against the address that answered, and the visited list holds the first address as
  // well as the final one.
  auto followed = make(ClientBuilder().redirects(RedirectPolicy::limited(2))).fetch(Request::get(client_url("/r1")));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "done");
  EXPECT_EQ(followed->final_url, client_url("/end"));
  EXPECT_EQ(followed->visited, (std::vector<std::string>{client_url("/r1"), client_url("/r2"), client_url("/end")}));

  // A redirect whose own body is still arriving is followed from its head.
  server.route(kGameHost, "/slow", {.body = std::string(600, 'x'), .trickle_bytes_per_second = 300,
                                    .redirect_to = "/end"});
  // The redirect's own body would take about two seconds (600 bytes at 300 per second). open()
  // drops that hop as soon as its head is complete.
  auto early = make(ClientBuilder().redirects(RedirectPolicy::limited(2))).fetch(Request::get(client_url("/slow")));
  ASSERT_TRUE(early) << early.error().message;
  EXPECT_EQ(early->body, "done");

  // The hop to /r2 is allowed and the one to /end is the second, so the same chain now ends in an
  // error rather than in the last answer.
  auto too_many = make(ClientBuilder().redirects(RedirectPolicy::limited(1))).fetch(Request::get(client_url("/r1")));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, HttpErrorKind::redirect);

  // With no following, the 302 itself is a successful answer, and final_url stays at the address
  // that sent it.
  auto kept = make(ClientBuilder().redirects(RedirectPolicy::none())).fetch(Request::get(client_url("/r1")));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->header("Location"), client_url("/r2"));
  EXPECT_EQ(kept->final_url, client_url("/r1"));

  std::vector<std::pair<std::string, std::size_t>> seen;
  // The policy runs before each hop with the target already made absolute. The visited list starts
  // with the first address, so its size is 1 for /r2 and 2 for /end.
  auto custom = make(ClientBuilder().redirects(RedirectPolicy::custom(
      [&](const std::string& target, const std::vector<std::string>& visited) -> Status {
        seen.emplace_back(target, visited.size());
        if (target.ends_with("/end")) return fail("不去那里");
        return ok();
      })));
  auto refused = custom.fetch(Request::get(client_url("/r1")));
  ASSERT_FALSE(refused);
  // The policy's own text reaches the caller unchanged as the error message.
  EXPECT_EQ(refused.error().message, "不去那里");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{client_url("/r2"), 1}, {client_url("/end"), 2}}));

  // The answering form hands back the refused hop's own answer, body and all.
  server.route(kGameHost, "/r3", {.status = 307, .body = "moved", .redirect_to = "/end"});
  auto answering = make(ClientBuilder().redirects(RedirectPolicy::custom_answering(
      [](const std::string& target, const std::vector<std::string>&) -> Status {
        return target.ends_with("/end") ? fail("不去那里") : ok();
      })));
  auto stopped = answering.fetch(Request::get(client_url("/r2")));
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(stopped->status, 301);
  EXPECT_EQ(stopped->final_url, client_url("/r2"));
  // Here the first hop is allowed and the second refused, so the answer is that of /r2. The
  // refused /end is missing from the visited list because a target is added only after the policy
  // accepts it.
  auto second_hop = answering.fetch(Request::get(client_url("/r1")));
  ASSERT_TRUE(second_hop) << second_hop.error().message;
  EXPECT_EQ(second_hop->status, 301);
  EXPECT_EQ(second_hop->final_url, client_url("/r2"));
  EXPECT_EQ(second_hop->visited, (std::vector<std::string>{client_url("/r1"), client_url("/r2")}));
  auto with_body = answering.fetch(Request::get(client_url("/r3")));
  ASSERT_TRUE(with_body) << with_body.error().message;
  EXPECT_EQ(with_body->status, 307);
  EXPECT_EQ(with_body->body, "moved");
}

TEST_F(HttpClientTest, BearerGoesOnlyToTheFirstOrigin) {
  server.route(kGameHost, "/start", {.redirect_to = "https://cdn.modrinth.com/next"});
  server.route("cdn.modrinth.com", "/next", {.body = "ok"});
  auto answer = make(ClientBuilder().bearer_token("secret-token")).fetch(Request::get(client_url("/start")));
  ASSERT_TRUE(answer) << answer.error().message;
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Authorization"), "Bearer secret-token");
  // Origins are compared by scheme, host and port. The second host differs, so start_hop() leaves
  // the token out for that hop.
  EXPECT_FALSE(log[1].header("Authorization"));
}

TEST_F(HttpClientTest, RangeAndIfRangeHeadersReachTheServer) {
  server.route(kGameHost, "/r", {.headers = {{"ETag", "\"v1\""}}, .generated_size = 1000, .ranges = true});
  auto answer = make().fetch(Request::get(client_url("/r")).header("Range", "bytes=10-19").header("If-Range", "\"v1\""));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 206);
  // Range ends are inclusive: 10-19 is ten bytes, the tail of the first twenty.
  EXPECT_EQ(answer->body, fakes::generated_body(20).substr(10));
  EXPECT_EQ(answer->header("Content-Range"), "bytes 10-19/1000");
  EXPECT_EQ(server.requests().at(0).header("If-Range"), "\"v1\"");
}

TEST_F(HttpClientTest, HeadReadsNoBodyButReportsTheLength) {
  server.route(kGameHost, "/h", {.generated_size = 123456});
  auto answer = make().fetch(Request::head(client_url("/h")));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->content_length, 123456u);
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

TEST_F(HttpClientTest, ReadTimeoutEndsAStalledBody) {
  server.route(kGameHost, "/stall", {.generated_size = 100000, .stall_after = 1000});
  // The read time-out counts from the last bytes received, so the 1000 bytes sent before the stall
  // arrive normally and the error follows about 400 ms later.
  auto transfer = make(ClientBuilder().read_timeout(400ms)).open(Request::get(client_url("/stall")));
  ASSERT_TRUE(transfer) << transfer.error().message;
  std::size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto piece = transfer->next();
    if (!piece) {
      EXPECT_EQ(piece.error().kind, HttpErrorKind::timeout);
      break;
    }
    // An empty optional would mean a complete body, and a stalled one must never look like that.
    ASSERT_TRUE(*piece) << "the body must not end normally";
    got += (*piece)->size();
  }
  EXPECT_EQ(got, 1000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(HttpClientTest, CallersWaitForAPieceElapsesWithoutEndingTheTransfer) {
  server.route(kGameHost, "/slow", {.generated_size = 10, .trickle_bytes_per_second = 10});
  auto transfer = make().open(Request::get(client_url("/slow")));
  ASSERT_TRUE(transfer);
  // At ten bytes per second the gap between bytes is about 100 ms, far longer than the 5 ms wait.
  auto first = transfer->next(5ms);
  if (first) {  // the first byte may already be there
    first = transfer->next(5ms);
  }
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, HttpErrorKind::wait_elapsed);
  // wait_elapsed leaves the transfer open, so the same object can be asked again and delivers the
  // next byte.
  auto later = transfer->next(2s);
  ASSERT_TRUE(later);
  EXPECT_TRUE(*later);
}

TEST_F(HttpClientTest, HeadTimeoutAndWholeRequestTimeout) {
  server.route(kGameHost, "/late", {.body = "x", .delay_before_head = 5s});
  RequestOptions options;
  // head_timeout only limits the caller's wait and gives wait_elapsed, whereas the request_timeout
  // below ends the whole request with timeout.
  options.head_timeout = 200ms;
  auto waited = make().open(Request::get(client_url("/late")), options);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, HttpErrorKind::wait_elapsed);

  const auto start = std::chrono::steady_clock::now();
  auto timed_out = make(ClientBuilder().request_timeout(250ms)).fetch(Request::get(client_url("/late")));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpErrorKind::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(HttpClientTest, CancelIsSeenWithinAPollInterval) {
  server.route(kGameHost, "/hang", {.body = "x", .delay_before_head = 10s});
  auto cancel = runtime::make_cancel_flag();
  std::chrono::steady_clock::time_point set_at;
  std::thread setter([&] {
    // Once the request is waiting on the server, not while it connects.
    for (int i = 0; i < 500 && server.count("/hang") == 0; ++i) std::this_thread::sleep_for(10ms);
    // Written before the flag is raised and read only after the join, so the two threads never
    // touch it at once.
    set_at = std::chrono::steady_clock::now();
    cancel->store(true);
  });
  RequestOptions options;
  options.cancel = cancel;
  auto answer = make().fetch(Request::get(client_url("/hang")), options);
  // Taken before the join, so the time spent waiting for the thread does not count.
  const auto returned_at = std::chrono::steady_clock::now();
  setter.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::cancelled);
  // The default poll step is 120 ms; 300 ms leaves room for scheduling delays.
  EXPECT_LT(returned_at - set_at, 300ms);
}

TEST_F(HttpClientTest, BindsToTheGivenLocalAddress) {
  server.route(kGameHost, "/who", {.body = "x"});
  ASSERT_TRUE(make(ClientBuilder().local_address("127.0.0.2")).fetch(Request::get(client_url("/who"))));
  EXPECT_EQ(server.requests().at(0).remote_addr, "127.0.0.2");
}

TEST_F(HttpClientTest, NoProxyIgnoresTheProxyEnvironment) {
  server.route(kGameHost, "/p", {.body = "x"});
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  // Both fetches run while the variables are set, and the checks wait until they are removed, so a
  // failed assertion cannot leak the proxy into later tests.
  auto through_proxy = make().fetch(Request::get(client_url("/p")));
  auto direct = make(ClientBuilder().no_proxy()).fetch(Request::get(client_url("/p")));
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  EXPECT_FALSE(through_proxy);
  ASSERT_TRUE(direct) << direct.error().message;
  // Only the direct request may have reached the server.
  EXPECT_EQ(server.count("/p"), 1u);
}

TEST_F(HttpClientTest, CopiesShareOnePoolAcrossThreads) {
  server.route(kGameHost, "/many", {.generated_size = 50000});
  auto client = make();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 16; ++t) {
    // The client is captured by value, so each thread holds its own handle to the shared pool.
    // Successes are counted atomically: 16 threads times 5 fetches make 80.
    threads.emplace_back([client, &good] {
      for (int i = 0; i < 5; ++i) {
        auto answer = client.fetch(Request::get(client_url("/many")));
        if (answer && answer->body.size() == 50000) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
}

TEST_F(HttpClientTest, IdleConnectionsOfParallelTransfersAreKeptForReuse) {
  server.route(kGameHost, "/pool", {.body = "x"});
  auto client = make();
  auto batch = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&] { EXPECT_TRUE(client.fetch(Request::get(client_url("/pool")))); });
    for (auto& t : threads) t.join();
  };
  // The first batch may open up to eight connections, and the later ones must reuse them. This
  // depends on start_hop() giving each multi handle the client's idle limit, 64 by default.
  batch();
  batch();
  batch();
  std::set<int> connections;
  // Each client connection has its own remote port, so distinct ports count connections: 24
  // requests over at most eight.
  for (const auto& r : server.requests()) connections.insert(r.remote_port);
  EXPECT_EQ(server.count("/pool"), 24u);
  EXPECT_LE(connections.size(), 8u);
}

TEST(HttpClientOnNginx, SpeaksHttp2WhenOfferedAndHttp11WhenAsked) {
  fakes::NginxServer nginx({kGameHost});
  ASSERT_TRUE(nginx.running()) << nginx.error();
  // The temporary stream closes at the end of this statement, so the file is fully written before
  // it is requested.
  std::ofstream(nginx.root() / "h2.bin", std::ios::binary) << fakes::generated_body(200000);
  auto h2 = ClientBuilder().overrides(nginx.overrides()).build();
  ASSERT_TRUE(h2);
  auto answer = h2->fetch(Request::get(client_url("/h2.bin")));
  ASSERT_TRUE(answer) << answer.error().message;
  // Versions are stored as major times ten plus minor: 20 is HTTP/2, 11 is HTTP/1.1.
  EXPECT_EQ(answer->http_version, 20);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->content_length, 200000u);
  EXPECT_EQ(answer->body, fakes::generated_body(200000));
  auto ranged = h2->fetch(Request::get(client_url("/h2.bin")).header("Range", "bytes=100-199"));
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->body, fakes::generated_body(200).substr(100));
  auto missing = h2->fetch(Request::head(client_url("/none")));
  ASSERT_TRUE(missing);
  // An error status is still an answer; HttpError is kept for requests that produced none the
  // client could return.
  EXPECT_EQ(missing->status, 404);

  auto h1 = ClientBuilder().overrides(nginx.overrides()).version(HttpVersion::http1_only).build();
  ASSERT_TRUE(h1);
  auto old = h1->fetch(Request::get(client_url("/h2.bin")));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->http_version, 11);
  EXPECT_EQ(old->body.size(), 200000u);
}

TEST(NetOverridesFromEnv, ReadsBothVariablesInTestHookBuilds) {
  ::setenv("QUENDARI_CONNECT_TO", "a.example:443:127.0.0.1:1000,b.example:80:127.0.0.1:1001", 1);
  ::setenv("QUENDARI_EXTRA_CA", "/tmp/ca.pem", 1);
  // The variables are read during this call, so they can be removed before the checks. The comma
  // separates connect-to entries, while the colons inside an entry are kept.
  auto overrides = net_overrides_from_env();
  ::unsetenv("QUENDARI_CONNECT_TO");
  ::unsetenv("QUENDARI_EXTRA_CA");
  EXPECT_EQ(overrides.connect_to,
            (std::vector<std::string>{"a.example:443:127.0.0.1:1000", "b.example:80:127.0.0.1:1001"}));
  EXPECT_EQ(overrides.extra_ca_file, "/tmp/ca.pem");
}

}  // namespace
}  // namespace quendari::net
