#pragma once
// One request turned into a plan: the launcher context and the conversation
// go to the AI, which may read through its tools for up to four rounds; the
// plan in its final reply is read, bound to the instances the player meant,
// checked, stored and remembered. Nothing is carried out here.
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assistant/assistant_runtime.hpp"
#include "assistant/plan_records.hpp"
#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

inline constexpr int kMaxAiRequests = 5;
inline constexpr std::size_t kMaxToolCallsPerReply = 5;
inline constexpr std::size_t kMaxPlanMessageChars = 180;
inline constexpr const char* kTooManyReads = "AI 读取请求过多，请缩小任务。";
inline constexpr const char* kNoPlan = "AI 没有提供计划。";
inline constexpr const char* kNoPlanMessage = "AI 计划缺少说明";
inline constexpr const char* kInstancesUnreadable = "实例列表读取失败";

// The player's message: the trusted context, then the request.
std::string player_message(const nlohmann::json& context, std::string_view request);

// `turns`: the interface's earlier turns; none (or none usable) means the
// launcher's own memory.
Result<assistant::AssistantPlan> generate_plan(state::AppState& state, assistant::AssistantRuntime& tables,
                                               std::string_view request, const runtime::CancelFlag& cancel,
                                               const std::optional<std::vector<assistant::ChatTurn>>& turns);

}  // namespace quendari::planner
