/*
 * Runs the update check against a local fake server, with one client that may use a proxy and one
 * that ignores it. The tests count requests to tell whether the fallback took place, and look at
 * the error file, the shared status and the stored result to see what a check leaves behind. Each
 * check installs its sources anew, while the timeout is set separately and stays until a test
 * changes it.
 */
#include "update/check_command.hpp"

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/update_build_config.hpp"
#include "net/download_client.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/temp_dir.hpp"
#include "update/feed_fetch.hpp"
#include "update/update_cache.hpp"

namespace quendari::update {
namespace {

using namespace std::chrono_literals;
using fakes::Route;

constexpr const char* kPath = "/tolvaren/software/up.php";
constexpr const char* kFeed =
    R"({"latest_version":"0.7.0","force_update":false,"download_url":"https://dl.example/q.tar.gz","signature":"s"})";
// The same feed without its signature, which no change of connection can cure.
constexpr const char* kUnsigned =
    R"({"latest_version":"0.7.0","force_update":false,"download_url":"https://dl.example/q.tar.gz"})";

// Sets an environment variable for the life of the object.
struct ScopedEnv {
  // Just the pointer is kept, so the name must outlive the object, as a string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  const char* name_;
};

class CheckCommandTest : public ::testing::Test {
 protected:
  CheckCommandTest() {
    st.data_dir = data.path();
    runtime.services.timeouts.feed = 3s;
  }
  // Both clients share the server's overrides and differ in `no_proxy` alone.
  net::Client client(bool no_proxy) {
    return *net::download_client_builder().overrides(server.overrides()).no_proxy(no_proxy).build();
  }
  void use_sources(bool with_direct) {
    UpdateServices& s = runtime.services;
    s.compatible = [this]() -> Result<net::Client> { return client(false); };
    // The clients are built when the check asks for them, so they are created after a test has set
    // its proxy variable. Without the direct client the list is empty and the race has nothing to
    // run.
    s.candidates = [this, with_direct] {
      std::vector<ConnectionCandidate> list;
      if (with_direct) list.push_back({kDirectLabel, client(true)});
      return list;
    };
    s.feed_url = update_feed_url("0.6.22");
  }
  Result<UpdateCheck> check(bool with_direct = true) {
    use_sources(with_direct);
    return check_software_update(app, st, runtime);
  }
  // Adds 1 for each event with this name, as the comparison yields a bool.
  std::size_t state_events() {
    std::size_t n = 0;
    for (auto& [event, payload] : app.events()) n += event == "software-update-state";
    return n;
  }
  void answer(Route route) { server.route(build::update_host, kPath, std::move(route)); }

  fakes::TempDir data;
  fakes::FakeServer server;
  platform::HeadlessApp app;
  state::AppState st;
  UpdateRuntime runtime;
};

TEST_F(CheckCommandTest, ADeadProxyIsPassedByTheDirectClient) {
  answer({.body = kFeed});
  // Port 1 on the local machine stands for a proxy that does not answer: the compatible client
  // fails there, and the direct one goes past it.
  ScopedEnv proxy("https_proxy", "http://127.0.0.1:1");
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->latest_version, "0.7.0");
  EXPECT_FALSE(std::filesystem::exists(update_error_path(data.path())));
  EXPECT_EQ((*runtime.update_check.lock())->value().latest_version, "0.7.0");
}

TEST_F(CheckCommandTest, A404OnTheCompatibleClientFallsBackToTheDirectOne) {
  // The answers are used in order of arrival: 404 for the compatible client, the feed for the
  // direct one. The count of 2 below confirms one request each.
  server.script(build::update_host, kPath, {Route{.status = 404}, Route{.body = kFeed}});
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(server.count(kPath), 2u);
  EXPECT_FALSE(std::filesystem::exists(update_error_path(data.path())));
}

TEST_F(CheckCommandTest, JoinsEveryFailure) {
  // The reply is held back for 5 s against a timeout of 400 ms, so the attempt must time out.
  answer({.body = kFeed, .delay_before_head = 5s});
  runtime.services.timeouts.feed = 400ms;
  auto alone = check(false);
  ASSERT_FALSE(alone);
  // With no candidates to race, the compatible client's failure is the single one counted.
  EXPECT_EQ(alone.error(), "检查更新未完成，已尝试 1 种连接方式。兼容连接：连接或响应超时");

  // The compatible client finishes before the direct one starts, so 503 belongs to the first and
  // 404 to the second, and the joined message keeps that order.
  server.script(build::update_host, kPath, {Route{.status = 503}, Route{.status = 404}});
  runtime.services.timeouts.feed = 3s;
  auto both = check();
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(),
            "检查更新未完成，已尝试 2 种连接方式。兼容连接：检查软件更新：服务器暂时不可用（HTTP 503）；"
            "直接连接：检查软件更新：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）");
}

TEST_F(CheckCommandTest, AMissingSignatureIsRecordedAfterOneRequestAndClearedByTheNextSuccess) {
  answer({.body = kFeed});
  ASSERT_TRUE(check());
  // The time of the first success is kept to show later that a failed check does not replace the
  // stored result.
  const auto before = (*runtime.update_check.lock())->value().checked_at;

  answer({.body = kUnsigned});
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "更新包签名缺失或无效，请联系发行方补齐 .sig 文件。");
  // One request from the first check and one from this one: the direct client was not tried.
  EXPECT_EQ(server.count(kPath), 2u);
  auto record = load_update_failure(data.path());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->operation, "check");
  EXPECT_FALSE((*record)->version);
  {
    auto status = runtime.update_status.lock();
    EXPECT_EQ((*status)->phase, "error");
    EXPECT_EQ((*status)->error, failed.error());
  }
  EXPECT_EQ((*runtime.update_check.lock())->value().checked_at, before);  // a failure keeps the last success

  // Counted after the failure has been reported, so the difference below belongs to the next
  // success alone.
  const auto events_before = state_events();
  answer({.body = kFeed});
  ASSERT_TRUE(check());
  EXPECT_FALSE(std::filesystem::exists(update_error_path(data.path())));
  auto status = **runtime.update_status.lock();
  // No update is ready, so clearing the error leads back to "idle".
  EXPECT_EQ(status.phase, "idle");
  EXPECT_FALSE(status.error);
  // Clearing the failure announces the new status exactly once.
  EXPECT_EQ(state_events(), events_before + 1);
}

TEST_F(CheckCommandTest, AnUnusableStatusLockEndsTheCheck) {
  answer({.body = kFeed});
  // The status is loaded before the feed is fetched, so an unusable lock must stop the check with
  // no request sent.
  runtime.status_loaded.mark_broken();
  EXPECT_EQ(check().error(), "更新状态读取失败");
  EXPECT_EQ(server.count(kPath), 0u);
}

}  // namespace
}  // namespace quendari::update
