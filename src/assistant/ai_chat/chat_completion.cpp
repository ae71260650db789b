#include "assistant/ai_chat/chat_completion.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_client.hpp"
#include "assistant/ai_url.hpp"

namespace quendari::ai_chat {
namespace {

std::unexpected<ChatError> failure(ChatFailure kind, int status = 0, std::string message = {}) {
  return std::unexpected<ChatError>(ChatError{kind, status, std::move(message)});
}

// Only a cancel the caller asked for is a cancel; the client's own time-outs
// and a caller wait are "no answer".
ChatFailure kind_of(net::HttpErrorKind kind, bool body) {
  switch (kind) {
    case net::HttpErrorKind::cancelled: return ChatFailure::cancelled;
    case net::HttpErrorKind::too_large: return ChatFailure::too_large;
    default: return body ? ChatFailure::interrupted : ChatFailure::connect;
  }
}

}  // namespace

std::expected<std::string, ChatError> post_chat_completion(state::AppState& state, const state::Settings& settings,
                                                           const ChatCall& call) {
  auto client = assistant::build_ai_client(state, settings.api_interface);
  if (!client) return failure(ChatFailure::setup, 0, client.error());
  auto base = assistant::normalize_api_url(settings.provider_url);
  if (!base) return failure(ChatFailure::setup, 0, base.error());
  auto key = assistant::provider_api_key(settings.provider_url);
  if (!key) return failure(ChatFailure::setup, 0, key.error());

  net::Request request{"POST", *base + std::string(kChatCompletionsPath), {}, call.body};
  // The key travels in this header and nowhere else.
  request.header("Authorization", "Bearer " + *key).header("Content-Type", "application/json");

  net::RequestOptions options;
  options.cancel = call.cancel;
  options.timeout = call.timeout;
  options.poll = state.timeouts.cancel_poll;

  // A flag set before anything left sends nothing.
  if (runtime::is_cancelled(call.cancel)) return failure(ChatFailure::cancelled);
  auto transfer = client->open(request, options);
  if (!transfer) return failure(kind_of(transfer.error().kind, false));
  const int status = transfer->head().status;
  if (status < 200 || status > 299) return failure(ChatFailure::status, status);

  std::string text;
  for (;;) {
    // The transfer looks at the cancel flag every `options.poll` while it waits.
    auto piece = transfer->next();
    if (!piece) return failure(kind_of(piece.error().kind, true));
    if (!*piece) break;
    if (text.size() + (*piece)->size() > call.body_limit) return failure(ChatFailure::too_large);
    text.append(**piece);
  }
  return text;
}

std::optional<std::string> first_choice_content(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto choices = answer.find("choices");
  if (choices == answer.end()) return std::nullopt;
  const nlohmann::json* choice = &*choices;
  if (choice->is_array()) {
    if (choice->empty()) return std::nullopt;
    choice = &choice->front();
  }
  if (!choice->is_object()) return std::nullopt;
  auto message = choice->find("message");
  if (message == choice->end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

std::string compact_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quendari::ai_chat
