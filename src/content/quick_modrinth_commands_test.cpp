/*
 * Runs the quick Modrinth commands against a fake server and checks what they send, what they
 * refuse and when they wait. Being online is simulated through the two hosts the probe asks. The
 * lock tests hold the operation lock themselves and run the command on a second thread, so waiting
 * shows up as a future that is not ready.
 */
#include "content/quick_modrinth_commands.hpp"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/content_test_support.hpp"
#include "content/modrinth_test_support.hpp"
#include "platform/headless_app.hpp"

namespace quendari::content {
namespace {

using nlohmann::json;
using testing::ContentInstance;
using namespace std::chrono_literals;

constexpr const char* kOffline = "当前离线。只可启动或管理已有实例；连接网络后重试。";

// Starts each test online with the state's network overrides pointing at the fake server. `inst`
// is declared before `ctx`, which is built from its state.
class QuickModrinth : public testing::ModrinthTest {
 protected:
  QuickModrinth() {
    inst.state->net_overrides = server.overrides();
    set_online(true);
  }
  void set_online(bool online) {
    fakes::Route route;
    route.status = online ? 200 : 503;
    server.route("www.baidu.com", "/", route);
    server.route("www.cloudflare.com", "/", route);
  }

  ContentInstance inst;
  platform::HeadlessApp app;
  state::AppContext ctx{app, inst.state};
};

TEST_F(QuickModrinth, SearchAsksForTwelveHitsAndPassesTheAnswerOn) {
  api_json("/search", R"({"hits":[{"project_id":"P"}],"offset":0,"limit":12,"total_hits":1})");
  auto answer = modrinth_search_command(ctx, {{"query", " sodium "}, {"kind", "mods"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["total_hits"], 1);
  auto targets = api_targets();
  ASSERT_EQ(targets.size(), 1u);
  // The spaces around "sodium" must be gone from the request.
  EXPECT_TRUE(targets[0].starts_with("/v2/search?query=sodium&")) << targets[0];
  EXPECT_TRUE(targets[0].ends_with("&limit=12")) << targets[0];
}

TEST_F(QuickModrinth, SearchRefusals) {
  EXPECT_EQ(modrinth_search_command(ctx, {{"query", "   "}, {"kind", "mods"}}).error(), "搜索词须为 1–120 个字符。");
  EXPECT_EQ(modrinth_search_command(ctx, {{"query", "x"}, {"kind", "mod"}}).error(),
            "内容类型须为 mods、shaders 或 resources。");
  EXPECT_EQ(modrinth_search_command(ctx, {{"kind", "mods"}}).error(),
            "command modrinth_search missing required key query");
  set_online(false);
  EXPECT_EQ(modrinth_search_command(ctx, {{"query", "x"}, {"kind", "mods"}}).error(), kOffline);
  // None of the refusals above may have sent a search request.
  EXPECT_TRUE(api_targets().empty());
}

TEST_F(QuickModrinth, OfflineInstallAnswersWithoutWaitingForTheLock) {
  set_online(false);
  auto held = inst.state->operation_lock.lock();
  auto answer = std::async(std::launch::async, [&] {
    return modrinth_install_command(ctx, {{"id", "inst"}, {"kind", "mods"}, {"query", "x"}});
  });
  // The test still holds the lock here, so an answer in time proves that the command did not wait
  // for it.
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get().error(), kOffline);
}

TEST_F(QuickModrinth, OnlineInstallWaitsForTheLock) {
  auto held = inst.state->operation_lock.lock();
  auto answer = std::async(std::launch::async, [&] {
    // A null project is accepted. The unknown instance id makes the install fail quickly once it
    // gets the lock.
    return modrinth_install_command(ctx, {{"id", "nope"}, {"kind", "mods"}, {"query", "x"}, {"project", nullptr}});
  });
  // Still unfinished after half a second: the command is waiting for the lock, not yet reporting
  // the unknown instance.
  EXPECT_EQ(answer.wait_for(500ms), std::future_status::timeout);
  held.release();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get().error(), "找不到这个实例，请刷新列表。");
  // The failed install must have released the lock too.
  EXPECT_FALSE(inst.state->operation_lock.is_locked());
}

}  // namespace
}  // namespace quendari::content
