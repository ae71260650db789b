#pragma once
// The assistant's input box: one request in, one plan (or its failure) out,
// cancellable under the request's id while it runs.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::planner {

inline constexpr const char* kPromptLength = "请输入 1–4000 个字符。";
inline constexpr std::size_t kMaxPromptChars = 4000;

Result<nlohmann::ordered_json> ask_assistant_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::planner
