#pragma once
// The contract between the AI and the executor: which action kinds exist,
// which fields each needs and which values pass. Every plan is checked before
// the player sees it, when an instance is chosen for it and before it runs.
#include <string>
#include <string_view>
#include <vector>

#include "assistant/plan_records.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

inline constexpr std::size_t kMaxPlanActions = 8;
inline constexpr std::size_t kMaxWriteFileBytes = 262'144;
inline constexpr const char* kProtectedWrite = "不能修改密钥、内部缓存或凭据文件。";

// Nothing, or the first failing rule's message.
Status validate_plan(state::AppState& state, const std::vector<assistant::Action>& actions);

// Whether the plan may run without confirmation: only opening pages and
// folders and the read-only diagnosis, nothing elevated, no extra reads.
bool plan_is_auto_executable(const std::vector<assistant::Action>& actions);

// The job-step labels of one action kind that validation lets through.
std::vector<std::string> plan_step_labels(std::string_view kind);

// Every action's labels, action after action: the plan job's step list.
std::vector<std::string> plan_job_steps(const std::vector<assistant::Action>& actions);

}  // namespace quendari::planner
