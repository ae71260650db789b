#include "assistant/ai_chat/chat_request.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ai_client.hpp"
#include "core/build_config.hpp"
#include "platform/desktop_open.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "tests/fakes/fake_server.hpp"

namespace quendari::ai_chat {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kChatHost = "ai.example.test";
constexpr const char* kChatPath = "/v1/chat/completions";
constexpr const char* kStoredKey = "sk-stored-assistant-key-12345";

fakes::FakeServer::Options chat_server_options() {
  fakes::FakeServer::Options options;
  options.hosts.push_back(kChatHost);
  return options;
}

std::string reply_with(const json& choices) { return json{{"choices", choices}, {"id", "r1"}}.dump(); }
const json kMessage = {{"content", "{\"message\":\"好\",\"actions\":[]}"}, {"role", "assistant"}};

class ChatRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<platform::MemorySecretStore>();
    state::reset_credentials_for_testing(store_);
    store_->put("provider-key", kStoredKey);
    state_.net_overrides = server_.overrides();
    settings_ = state::Settings{};
    settings_.provider_url = "https://ai.example.test/v1/";
    settings_.model = "gpt-custom";
  }
  void TearDown() override {
    set_builtin_ai_key_for_testing(std::nullopt);
    state::reset_credentials_for_testing(nullptr);
  }
  static void set_builtin_ai_key_for_testing(std::optional<std::string> key) {
    assistant::set_builtin_ai_key_for_testing(std::move(key));
  }

  Result<json> ask(const runtime::CancelFlag& cancel = runtime::make_cancel_flag()) {
    return request_chat_completion(state_, settings_, body_, cancel);
  }
  std::vector<fakes::LoggedRequest> chats() const {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : server_.requests())
      if (r.path == kChatPath) out.push_back(r);
    return out;
  }

  json body_ = {{"model", "gpt-custom"},
                {"reasoning_effort", "high"},
                {"messages", json::array({{{"role", "user"}, {"content", "你好"}}})},
                {"tools", json::array({{{"type", "function"}, {"function", {{"name", "list_files"}}}}})},
                {"tool_choice", "auto"},
                {"response_format", {{"type", "json_object"}}},
                {"max_completion_tokens", 8000}};
  fakes::FakeServer server_{chat_server_options()};
  state::AppState state_;
  state::Settings settings_;
  std::shared_ptr<platform::MemorySecretStore> store_;
};

TEST_F(ChatRequest, SendsTheCompactSortedBodyWithTheKeyAndAnswersTheMessage) {
  server_.route(kChatHost, kChatPath, {.body = reply_with(json::array({{{"message", kMessage}}}))});
  auto message = ask();
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, kMessage);

  auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].host, kChatHost);
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kStoredKey);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body,
            R"({"max_completion_tokens":8000,"messages":[{"content":"你好","role":"user"}],"model":"gpt-custom",)"
            R"("reasoning_effort":"high","response_format":{"type":"json_object"},"tool_choice":"auto",)"
            R"("tools":[{"function":{"name":"list_files"},"type":"function"}]})");

  // "…/v1/", "…/v1" and the bare address name the same endpoint.
  for (const char* address : {"https://ai.example.test/v1", "ai.example.test", "https://ai.example.test/"}) {
    settings_.provider_url = address;
    ASSERT_TRUE(ask()) << address;
  }
  for (const auto& request : chats()) EXPECT_EQ(request.target, kChatPath);
}

TEST_F(ChatRequest, TheBuiltInServiceUsesItsOwnKey) {
  const std::string builtin_host = platform::url_host(build::builtin_ai_base_url);
  server_.route(builtin_host, kChatPath, {.body = reply_with(json::array({{{"message", kMessage}}}))});
  settings_.provider_url = build::builtin_ai_base_url;
  set_builtin_ai_key_for_testing("builtin-key-abcdefghijklmnopqrstuvwxyz-0123456789ab");
  ASSERT_TRUE(ask());
  auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, builtin_host);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer builtin-key-abcdefghijklmnopqrstuvwxyz-0123456789ab");
}

TEST_F(ChatRequest, EveryFailureHasItsText) {
  const std::string valid = reply_with(json::array({{{"message", kMessage}}}));
  auto padded = [&](std::size_t size) { return std::string(valid).append(size - valid.size(), ' '); };
  struct Case {
    const char* what;
    fakes::Route route;
    std::string text;  // empty: accepted
    std::function<void(state::Settings&)> arrange = {};
    bool sent = true;
  };
  const std::vector<Case> cases = {
      // The body of a refused request is never read: a stalled one would hang here.
      {"404", {.status = 404, .generated_size = 100000, .stall_after = 0}, "AI 请求：无法找到资源，文件可能已迁移或该版本暂不可用（HTTP 404）"},
      {"exactly 1 MiB", {.body = padded(1'048'576)}, ""},
      {"1 MiB and a byte", {.body = padded(1'048'577)}, "AI 响应超过 1 MB，请缩小任务。"},
      {"cut off", {.body = valid, .announced_length = valid.size() + 500}, "AI 响应传输中断，请重试。"},
      {"not JSON", {.body = "<html>busy</html>"}, "AI 返回了无效响应。"},
      {"no choices", {.body = reply_with(json::array())}, "AI 没有返回消息，请检查接口兼容性。"},
      {"choices an object", {.body = reply_with({{"message", kMessage}})}, "AI 没有返回消息，请检查接口兼容性。"},
      {"message a text", {.body = reply_with(json::array({{{"message", "好"}}}))},
       "AI 没有返回消息，请检查接口兼容性。"},
      {"interface not an address", {.body = valid}, "Linux 直连绑定请填写物理网卡的本机 IP 地址。",
       [](state::Settings& s) { s.api_interface = "eth0"; }, false},
      {"plain HTTP", {.body = valid}, "API 地址必须使用 HTTPS。",
       [](state::Settings& s) { s.provider_url = "http://ai.example.test"; }, false},
      {"no key", {.body = valid}, "系统凭据库中没有这项凭据。",
       [](state::Settings&) { state::reset_credentials_for_testing(std::make_shared<platform::MemorySecretStore>()); }, false},
  };
  for (const auto& c : cases) {
    SetUp();
    fakes::FakeServer server(chat_server_options());
    state_.net_overrides = server.overrides();
    server.route(kChatHost, kChatPath, c.route);
    if (c.arrange) c.arrange(settings_);
    auto answer = ask();
    if (c.text.empty()) {
      EXPECT_TRUE(answer) << c.what << ": " << answer.error();
    } else {
      ASSERT_FALSE(answer) << c.what;
      EXPECT_EQ(answer.error(), c.text) << c.what;
    }
    EXPECT_EQ(server.count(kChatPath), c.sent ? 1u : 0u) << c.what;
  }
}

TEST_F(ChatRequest, ACancelStopsItPromptlyAndASetFlagSendsNothing) {
  server_.route(kChatHost, kChatPath, {.body = reply_with(json::array({{{"message", kMessage}}})),
                                       .delay_before_head = 10s});
  auto set = runtime::make_cancel_flag();
  set->store(true);
  auto refused = ask(set);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "已停止 AI 请求。");
  EXPECT_TRUE(chats().empty());

  auto flag = runtime::make_cancel_flag();
  auto running = std::async(std::launch::async, [&] { return ask(flag); });
  for (int i = 0; i < 250 && chats().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(chats().size(), 1u);
  std::this_thread::sleep_for(200ms);
  const auto cancelled_at = std::chrono::steady_clock::now();
  flag->store(true);
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 400ms);
  auto answer = running.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "已停止 AI 请求。");
}

}  // namespace
}  // namespace quendari::ai_chat
