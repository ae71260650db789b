/*
 * Runs the ask command against a scripted AI server and checks its order of refusals and its
 * cancelling. Requests that overlap or have to be stopped run on another thread through ask_later,
 * while the test waits in wait_for_chats until the server has seen them; by then the cancel flag
 * is in place. The delays set before a reply decide which request ends by itself and which one by
 * the cancel.
 */
#include "assistant/planner/ask_command.hpp"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/planner/planner_test_support.hpp"

namespace quendari::planner {
namespace {

using namespace testing;

constexpr const char* kAskOffline = "当前离线。只可启动或管理已有实例；连接网络后重试。";

// The character takes three bytes in UTF-8, so a limit counted in bytes would fail the test with
// 4000 of them.
std::string cjk_text(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "字";
  return out;
}

const json kPlainAnswer = {{"message", "好"}, {"actions", json::array()}};

class AskAssistant : public AssistantTest {
 protected:
  bool has_cancel_flag(const std::string& id) { return (*f.state->cancel_flags.lock())->contains(id); }
  // Waits until `count` requests reached the AI.
  bool wait_for_chats(std::size_t count) {
    // Gives up after 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500; ++i) {
      if (chat_bodies().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The texts are copied into the task, which may outlive the caller's strings.
  std::future<Result<nlohmann::ordered_json>> ask_later(const std::string& prompt, const std::string& id) {
    return std::async(std::launch::async, [this, prompt, id] { return ask(prompt, nullptr, id); });
  }
};

TEST_F(AskAssistant, ThePromptIsCheckedAfterTheOnlineCheck) {
  // With the probe failing, the empty prompt and the good one get the same answer, which shows
  // that the length is not looked at yet.
  server_.answer_probe_sites(503);
  for (const char* prompt : {"", "启动生存服"}) {
    auto offline = ask(prompt);
    ASSERT_FALSE(offline) << prompt;
    EXPECT_EQ(offline.error(), kAskOffline) << prompt;
  }
  server_.answer_probe_sites(204);
  for (const std::string& prompt : {std::string(""), std::string(" \n\t　"), cjk_text(4001)}) {
    auto refused = ask(prompt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "请输入 1–4000 个字符。");
  }
  EXPECT_TRUE(chat_bodies().empty());
  script({plan_answer(kPlainAnswer)});
  auto accepted = ask(cjk_text(4000));
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ((*accepted)["request"], cjk_text(4000));
  EXPECT_FALSE(has_cancel_flag("req-1"));
}

TEST_F(AskAssistant, AHistoryThatIsNoListOfTurnsIsRefusedFirst) {
  // The probe would fail as well, yet the history is what gets refused, so it is read before the
  // online check.
  server_.answer_probe_sites(503);
  auto refused = ask("启动", json::array({{{"role", "user"}}}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `history` for command `ask_assistant`: missing field `content`"))
      << refused.error();
  refused = ask("启动", json::array({"user"}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `history` for command `ask_assistant`: ")) << refused.error();
}

TEST_F(AskAssistant, ACancelStopsTheRequest) {
  fakes::Route slow = plan_answer(kPlainAnswer);
  // Longer than the 5 second wait below, so the request can end in time only through the cancel.
  slow.delay_before_head = 10s;
  script({slow});
  auto running = ask_later("启动生存服", "req-cancel");
  ASSERT_TRUE(wait_for_chats(1));
  EXPECT_TRUE(has_cancel_flag("req-cancel"));
  const auto cancelled_at = std::chrono::steady_clock::now();
  auto cancel = f.call("cancel_job", {{"id", "req-cancel"}});
  ASSERT_TRUE(cancel) << cancel.error();
  EXPECT_TRUE(cancel->is_null());
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 400ms);
  auto answer = running.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已停止 AI 请求。");
  EXPECT_FALSE(has_cancel_flag("req-cancel"));
  EXPECT_TRUE(remembered().empty());
}

TEST_F(AskAssistant, ALaterRequestUnderTheSameIdStaysCancellable) {
  fakes::Route first_reply = plan_answer(kPlainAnswer);
  // Leaves time for the second request to start while the first still runs. The second's 10
  // seconds outlast the waits below unless it is cancelled.
  first_reply.delay_before_head = 300ms;
  fakes::Route second_reply = plan_answer(kPlainAnswer);
  second_reply.delay_before_head = 10s;
  script({first_reply, second_reply});
  auto first = ask_later("第一个", "shared");
  ASSERT_TRUE(wait_for_chats(1));
  auto second = ask_later("第二个", "shared");
  ASSERT_TRUE(wait_for_chats(2));
  // The first ends on its own and must leave the second's entry in place.
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_TRUE(first.get());
  // The entry now belongs to the second request; without it the cancel below would have nothing to
  // stop.
  ASSERT_TRUE(has_cancel_flag("shared"));
  ASSERT_TRUE(f.call("cancel_job", {{"id", "shared"}}));
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  auto stopped = second.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "已停止 AI 请求。");
  EXPECT_FALSE(has_cancel_flag("shared"));
}

}  // namespace
}  // namespace quendari::planner
