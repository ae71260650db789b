#pragma once
// The assistant's chat-completions request: the shared request read as far as
// the first choice's message object, every failure in the assistant's words.
#include <cstddef>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/settings_record.hpp"

namespace quendari::ai_chat {

inline constexpr std::size_t kAssistantBodyLimit = 1'048'576;

// The `message` object of the first element of `choices`; nothing when
// `choices` is not a non-empty list or that element holds no message object.
const nlohmann::json* first_choice_message(const nlohmann::json& answer);

// Posts `body` (written compactly) and answers a copy of the first choice's
// message, or the Chinese text of the first failure.
Result<nlohmann::json> request_chat_completion(state::AppState& state, const state::Settings& settings,
                                               const nlohmann::json& body, const runtime::CancelFlag& cancel);

}  // namespace quendari::ai_chat
