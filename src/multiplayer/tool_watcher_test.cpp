// The watcher of a tool room against the stand-in tool, and the texts of the
// tool's exception codes.
#include "multiplayer/tool_watcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/digest_hex.hpp"
#include "multiplayer/link_stop.hpp"
#include "multiplayer/terracotta_release.hpp"
#include "multiplayer/tool_test_support.hpp"
#include "multiplayer/tool_control.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/fixed_clock.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kWatchHost = "code.tool.example";
constexpr const char* kWatchExe = "terracotta-0.4.2-linux-x86_64";
constexpr const char* kWatchPath = "/releases/download/v0.4.2/pkg.tar.gz";
constexpr const char* kWatchEntry = "127.0.0.1:40000";

class ToolWatcher : public ::testing::Test {
 protected:
  ToolWatcher() : server(quendari::fakes::FakeServer::Options{.hosts = {kWatchHost}}) {
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    testing::serve_and_pin_standin_tool(server, kWatchHost, kWatchPath, kWatchExe,
                                        quendari::fakes::read_file(QUENDARI_FAKE_TERRACOTTA));
    state.data_dir = data.path();
    state.net_overrides = server.overrides();
  }
  ~ToolWatcher() override {
    set_pinned_terracotta_release(std::nullopt);
    ::unsetenv("QUENDARI_FAKE_TOOL_SCRIPT");
  }
  // A session whose /state/ answers `states` in turn once watching starts.
  TerracottaHandle watch(const json& states, std::uint64_t expires_in = 3600) {
    // Written and exported before ensure_terracotta, since a child process gets its environment
    // when it starts.
    quendari::fakes::write_file(data.path() / "script.json",
                                json{{"after_guesting", states}}.dump());
    ::setenv("QUENDARI_FAKE_TOOL_SCRIPT", (data.path() / "script.json").c_str(), 1);
    auto session = ensure_terracotta(state, runtime::make_cancel_flag(), waits);
    EXPECT_TRUE(session) << session.error();
    pid = json::parse(quendari::fakes::read_file((*session)->session_dir() / "fake-tool.json"))["pid"];
    EXPECT_TRUE(terracotta_request(**session, "/state/guesting"));
    ToolWatch w;
    w.second = kWatchEntry;
    w.expected = kWatchEntry;
    w.expires = unix_secs_from(clock->now()) + expires_in;
    // At 40 ms a tick, one good answer and three failures take about 120 ms, far below the 5 s
    // limit of ended().
    w.interval = 40ms;
    w.check = 10ms;
    w.clock = clock;
    // The sender of this pair is dropped at once, so the exit signal keeps its false value.
    return watch_terracotta_session(std::move(*session), std::move(w), runtime::make_watch(false).second);
  }
  static bool ended(TerracottaHandle& handle, std::chrono::milliseconds limit = 5s) {
    return handle.task().wait_finished(limit);
  }
  // Signal 0 sends nothing and only asks whether the process exists. One that has ended but is not
  // yet reaped still counts, so false also shows that it was collected.
  bool tool_alive() const { return ::kill(pid, 0) == 0; }

  quendari::fakes::TempDir data;
  quendari::fakes::TempDir tmp;
  quendari::fakes::FakeServer server;
  state::AppState state;
  ToolSessionWaits waits;
  std::shared_ptr<quendari::fakes::FixedClock> clock = std::make_shared<quendari::fakes::FixedClock>(unix_secs_now());
  int pid = -1;
};

const json kGuestOk = {{"state", "guest-ok"}, {"url", kWatchEntry}};
const json kFailure = {{"_status", 500}};

// The failure count runs 1, 2 and back to 0 for each pair. Without the reset it would reach 3 at
// the first failure of the second pair and end the watch with kToolSilent.
TEST_F(ToolWatcher, FailuresSeparatedBySuccessesAreTolerated) {
  auto handle = watch({kGuestOk, kFailure, kFailure, kGuestOk, kFailure, kFailure, kGuestOk, kFailure, kFailure,
                       kGuestOk});
  // 800 ms holds up to twenty ticks of 40 ms, room for the ten scripted answers.
  EXPECT_FALSE(ended(handle, 800ms));
  EXPECT_TRUE(handle.active());
  EXPECT_TRUE(tool_alive());
  EXPECT_TRUE(stop_terracotta(std::move(handle), 2s));
  EXPECT_FALSE(tool_alive());
}

TEST_F(ToolWatcher, EndingsAndTheirMessages) {
  struct Case {
    const char* name;
    json states;
    std::optional<std::string> message;
  };
  // The null answer is a request that succeeded, so it does not count as a failure: its state
  // reads as empty, which is not guest-ok, and that ends the watch at once.
  const std::vector<Case> cases = {
      {"three failures in a row", {kGuestOk, kFailure, kFailure, kFailure}, kToolSilent},
      {"an empty body", {kGuestOk, nullptr}, kToolSessionChanged},
      {"another entry", {kGuestOk, {{"state", "guest-ok"}, {"url", "127.0.0.1:1"}}}, kToolSessionChanged},
      {"an exception", {kGuestOk, {{"state", "exception"}, {"type", 2}}}, "增强直连网络子进程已退出，请重试。"},
  };
  for (const auto& c : cases) {
    auto handle = watch(c.states);
    ASSERT_TRUE(ended(handle)) << c.name;
    EXPECT_FALSE(handle.active()) << c.name;
    EXPECT_EQ(handle.last_error(), c.message) << c.name;
    // Holds without a further wait, because the session is reset before the finished signal is
    // set.
    EXPECT_FALSE(tool_alive()) << c.name;
  }
}

TEST_F(ToolWatcher, ExpiryEndsWithoutAMessage) {
  auto handle = watch(json::array({kGuestOk}), 2);
  EXPECT_FALSE(ended(handle, 300ms));
  // Moves the clock to exactly the expiry, which told_to_end() already takes as expired (>=).
  clock->at += std::chrono::seconds(2);
  ASSERT_TRUE(ended(handle));
  EXPECT_EQ(handle.last_error(), std::nullopt);
  EXPECT_FALSE(handle.active());
  EXPECT_FALSE(tool_alive());
}

TEST_F(ToolWatcher, AStuckWatcherIsAborted) {
  // Above the scripted delay of 1200 ms, so the request is still waiting when the stop comes
  // instead of having timed out.
  waits.control = 1500ms;
  auto handle = watch({kGuestOk, {{"_delay_ms", 1200}, {"state", "guest-ok"}, {"url", kWatchEntry}}});
  std::this_thread::sleep_for(150ms);  // the second request is under way
  const auto start = std::chrono::steady_clock::now();
  // A limit of 0 ms leaves the watcher no time to end by itself. It can act on the abort only once
  // its request returns, about 1.1 s from here, well within the 3 s below.
  EXPECT_FALSE(stop_terracotta(std::move(handle), 0ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(tool_alive()) << "the abort took effect before the stop returned";
}

TEST(ToolExceptionText, Table) {
  const std::string direct = "无法与房主建立直连。可重试或明确选择中继模式；本次未转发游戏数据。";
  const std::string network = "增强直连网络子进程已退出，请重试。";
  const std::string lan = "游戏局域网端口已关闭，请重新进入世界并开放到局域网。";
  const std::string other = "增强直连会话校验失败，请停止后重新创建。";
  // Types 0 to 4 map to three specific texts; an unknown number, a missing type, a type given as
  // text and a null answer fall to the general one.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"type", 0}}, direct}, {{{"type", 1}}, direct}, {{{"type", 2}}, network}, {{{"type", 3}}, network},
      {{{"type", 4}}, lan},    {{{"type", 5}}, other},  {json::object(), other},  {{{"type", -1}}, other},
      {{{"type", "1"}}, other}, {nullptr, other}};
  for (const auto& [answer, text] : cases) EXPECT_EQ(exception_text(answer), text) << answer.dump();
}

}  // namespace
}  // namespace quendari::multiplayer
