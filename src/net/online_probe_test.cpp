#include "net/online_probe.hpp"

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/fakes/fake_server.hpp"

// A resolver that does not answer: a lookup of a name under ".unanswered"
// waits until the test lets it go (or, like a system resolver giving up, for
// 5 s) and then fails. Every other name goes to the system's resolver.
namespace unanswered {
std::mutex mutex;
std::condition_variable released;
bool letting_go = false;
std::atomic<int> lookups{0};
}  // namespace unanswered

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  std::string_view name = node ? node : "";
  if (name.ends_with(".unanswered")) {
    ++unanswered::lookups;
    std::unique_lock lock(unanswered::mutex);
    unanswered::released.wait_for(lock, std::chrono::seconds(5), [] { return unanswered::letting_go; });
    return EAI_AGAIN;
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto system_lookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return system_lookup(node, service, hints, res);
}

namespace quendari::net {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Route;

constexpr const char* kChina = "www.baidu.com";
constexpr const char* kWorld = "www.cloudflare.com";

class OnlineProbeTest : public ::testing::Test {
 protected:
  Client client(RedirectPolicy redirects = RedirectPolicy::limited(4)) {
    return *ClientBuilder().overrides(server.overrides()).redirects(std::move(redirects)).build();
  }
  // Probe answer and how long it took.
  std::pair<bool, std::chrono::milliseconds> probe(const Client& c, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    bool online = probe_online(c, limit);
    return {online, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }
  FakeServer server;
};

TEST_F(OnlineProbeTest, FirstGoodAnswerWinsWhileTheOtherSiteHangs) {
  server.route(kChina, "/", {.body = "home", .delay_before_head = 20s});
  server.route(kWorld, "/", {.body = "home"});
  auto [online, took] = probe(client(), 6s);
  EXPECT_TRUE(online);
  EXPECT_LT(took, 3s);
  auto log = server.requests();
  ASSERT_FALSE(log.empty());
  for (const auto& r : log) EXPECT_EQ(r.method, "HEAD");

  server.route(kChina, "/", {.body = "home"});
  server.route(kWorld, "/", {.body = "home", .delay_before_head = 20s});
  EXPECT_TRUE(probe(client(), 3s).first);
}

TEST_F(OnlineProbeTest, ErrorStatusesMeanOffline) {
  server.route(kChina, "/", {.status = 404});
  server.route(kWorld, "/", {.status = 500});
  EXPECT_FALSE(probe(client(), 3s).first);
}

TEST_F(OnlineProbeTest, BothHangingIsOfflineAfterTheLimit) {
  server.route(kChina, "/", {.body = "x", .delay_before_head = 20s});
  server.route(kWorld, "/", {.body = "x", .delay_before_head = 20s});
  auto [online, took] = probe(client(), 600ms);
  EXPECT_FALSE(online);
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 2s);
}

TEST_F(OnlineProbeTest, AnUnfollowedRedirectCountsAsOnline) {
  server.route(kChina, "/", {.status = 404});
  server.route(kWorld, "/", {.status = 301, .redirect_to = "https://www.cloudflare.com/zh-cn/"});
  EXPECT_TRUE(probe(client(RedirectPolicy::none()), 3s).first);
}

TEST(OnlineProbe, NoConnectionIsOffline) {
  NetOverrides nowhere;
  nowhere.connect_to = {"www.baidu.com:443:127.0.0.1:1", "www.cloudflare.com:443:127.0.0.1:1"};
  auto client = ClientBuilder().overrides(nowhere).build();
  ASSERT_TRUE(client);
  EXPECT_FALSE(probe_online(*client, 2s));
}

// Holds the unanswered lookups for one test and lets them go at its end.
struct UnansweredResolver {
  UnansweredResolver() {
    std::lock_guard lock(unanswered::mutex);
    unanswered::letting_go = false;
  }
  ~UnansweredResolver() {
    {
      std::lock_guard lock(unanswered::mutex);
      unanswered::letting_go = true;
    }
    unanswered::released.notify_all();
  }
  static Client client() {
    NetOverrides stuck;
    stuck.connect_to = {"www.baidu.com:443:china.unanswered:443", "www.cloudflare.com:443:world.unanswered:443"};
    return *ClientBuilder().overrides(stuck).build();
  }
};

// The lookup is part of the limited request: a resolver that never answers
// makes the probe say offline on time, not when the resolver gives up.
TEST(OnlineProbe, AResolverThatNeverAnswersIsOfflineWithinTheLimit) {
  UnansweredResolver resolver;
  const int before = unanswered::lookups.load();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_online(resolver.client(), 800ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 800ms);
  EXPECT_LT(took, 1500ms);
  // Both names really went to the resolver that does not answer.
  EXPECT_EQ(unanswered::lookups.load() - before, 2);
}

// The same for one request: it ends at its own limit, the lookup left behind.
TEST(OnlineProbe, ARequestEndsAtItsLimitWhileTheLookupHangs) {
  UnansweredResolver resolver;
  const auto start = std::chrono::steady_clock::now();
  RequestOptions options;
  options.timeout = 500ms;
  auto answer = resolver.client().fetch(Request::head("https://www.baidu.com/"), options);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpErrorKind::timeout);
  EXPECT_LT(took, 1200ms);
}

}  // namespace
}  // namespace quendari::net
