#include "assistant/ai_chat/chat_request.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "net/http_status.hpp"

namespace quendari::ai_chat {
namespace {

constexpr const char* kCancelled = "已停止 AI 请求。";
constexpr const char* kNoConnection = "AI 请求超时或连接失败。请检查网络；本地实例仍可启动。";
constexpr const char* kTooLarge = "AI 响应超过 1 MB，请缩小任务。";
constexpr const char* kInterrupted = "AI 响应传输中断，请重试。";
constexpr const char* kNotJson = "AI 返回了无效响应。";
constexpr const char* kNoMessage = "AI 没有返回消息，请检查接口兼容性。";

std::string failure_text(const ChatError& error) {
  switch (error.kind) {
    case ChatFailure::setup: return error.message;
    case ChatFailure::connect: return kNoConnection;
    case ChatFailure::status: return net::http_status_message("AI 请求", static_cast<std::uint16_t>(error.status));
    case ChatFailure::cancelled: return kCancelled;
    case ChatFailure::too_large: return kTooLarge;
    case ChatFailure::interrupted: return kInterrupted;
  }
  return kNoConnection;
}

}  // namespace

const nlohmann::json* first_choice_message(const nlohmann::json& answer) {
  if (!answer.is_object()) return nullptr;
  auto choices = answer.find("choices");
  if (choices == answer.end() || !choices->is_array() || choices->empty()) return nullptr;
  const auto& first = choices->front();
  if (!first.is_object()) return nullptr;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return nullptr;
  return &*message;
}

Result<nlohmann::json> request_chat_completion(state::AppState& state, const state::Settings& settings,
                                               const nlohmann::json& body, const runtime::CancelFlag& cancel) {
  ChatCall call{compact_json_text(body), kAssistantBodyLimit, std::nullopt, cancel};
  auto text = post_chat_completion(state, settings, call);
  if (!text) return fail(failure_text(text.error()));
  auto answer = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return fail(kNotJson);
  const auto* message = first_choice_message(answer);
  if (!message) return fail(kNoMessage);
  return *message;
}

}  // namespace quendari::ai_chat
