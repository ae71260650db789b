/*
 * Calls the shell's own commands by name, as the interface would, and checks both the answer and
 * the effect behind it. Most calls go through a fixture with loaded state; one dispatches directly
 * with none. Each failure case compares the text the user would get, so a changed message shows up
 * here.
 */
#include "app/builtin_commands.hpp"

#include <gtest/gtest.h>

#include "tests/fakes/commands/command_call.hpp"
#include "app/dispatcher.hpp"
#include "platform/desktop_open.hpp"
#include "state/jobs.hpp"

namespace quendari::app {
namespace {

using fakes::CommandFixture;

TEST(CancelJobCommand, SetsTheFlagOfARunningJobAndIgnoresUnknownIds) {
  CommandFixture f;
  auto flag = state::add_cancel_flag(*f.state, "job-1");
  ASSERT_TRUE(flag.has_value());
  // The unknown id goes first: the flag must still be false afterwards, so the later true can only
  // come from the matching id.
  auto answer = f.call("cancel_job", {{"id", "unknown"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE((*flag)->load());
  answer = f.call("cancel_job", {{"id", "job-1"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE((*flag)->load());
}

TEST(CancelJobCommand, BrokenFlagTableIsReported) {
  CommandFixture f;
  f.state->cancel_flags.mark_broken();
  auto answer = f.call("cancel_job", {{"id", "job-1"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "任务锁定失败");
}

TEST(CommandsNeedingState, AnswerWhileStartUpHasNotLoadedIt) {
  platform::HeadlessApp app;
  fakes::Answers answers;
  // The answer is counted without waiting, so the refusal has to arrive before `dispatch` returns.
  command_dispatcher().dispatch(state::AppContext{app, nullptr}, "cancel_job", {{"id", "x"}}, answers.reply());
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.got[0].error(), kStateNotReady);
}

TEST(OpenProductWebsiteCommand, HandsTheSiteToTheOpenerOrReportsWhy) {
  CommandFixture f;
  const auto previous = platform::desktop_opener();
  // On Unix, `true` exits successfully and does nothing, so the success path runs without a
  // browser.
  platform::set_desktop_opener("true");
  auto answer = f.call("open_product_website");
  EXPECT_TRUE(answer.has_value()) << answer.error();
  platform::set_desktop_opener("/nonexistent/opener");
  answer = f.call("open_product_website");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("无法打开浏览器")) << answer.error();
  platform::set_desktop_opener(previous);
}

}  // namespace
}  // namespace quendari::app
