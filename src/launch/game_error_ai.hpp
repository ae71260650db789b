#pragma once
// game_error_ai {token, requestId}: a second opinion on a stored failure from
// the AI service. On success the stored record takes the AI's conclusion; on
// any failure it stays as it was.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::launch {

inline constexpr std::size_t kAiAnalysisBodyLimit = 131'072;
inline constexpr unsigned kAiAnalysisMaxTokens = 1800;

// 8-4-4-4-12 hexadecimal digits, either letter case.
bool is_uuid_text(std::string_view text);

Result<nlohmann::ordered_json> game_error_ai_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::launch
