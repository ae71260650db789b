#pragma once
// One chat-completions request to the configured AI service. The caller builds
// the body; this sends it with the stored key and hands back the raw answer
// text, or a failure kind that the caller words in its own texts.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/settings_record.hpp"

namespace quendari::ai_chat {

inline constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";

enum class ChatFailure {
  setup,        // client, address or key could not be had: `message` is that function's text
  connect,      // not sent, or no answer in time
  status,       // an answer outside 200-299: `status` holds it
  cancelled,    // the cancel flag was set
  too_large,    // the body would pass the limit
  interrupted,  // the body broke off
};

struct ChatError {
  ChatFailure kind;
  int status = 0;
  std::string message;
};

struct ChatCall {
  std::string body;                               // the JSON body as sent
  std::size_t body_limit = 131'072;               // largest answer body accepted
  std::optional<std::chrono::milliseconds> timeout;  // whole request, when shorter than the client's
  runtime::CancelFlag cancel;                     // may be null
};

// Posts `call.body` to normalize_api_url(provider_url) + "/v1/chat/completions"
// with "Authorization: Bearer <key>". The cancel flag is looked at every
// `Timeouts::cancel_poll` until the body has ended.
std::expected<std::string, ChatError> post_chat_completion(state::AppState& state, const state::Settings& settings,
                                                           const ChatCall& call);

// The text of the first choice's message: "choices" (its first element when an
// array), then "message", then "content"; none when that is not text.
std::optional<std::string> first_choice_content(const nlohmann::json& answer);

// Compact JSON text, raw UTF-8; invalid UTF-8 inside strings becomes U+FFFD
// instead of failing. Plain `nlohmann::json` keeps keys in byte order.
std::string compact_json_text(const nlohmann::json& value);

}  // namespace quendari::ai_chat
