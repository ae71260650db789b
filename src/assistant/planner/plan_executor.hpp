#pragma once
// Carries out a confirmed plan as a job under the plan's id: the actions one
// after another, stopping at the first failure or at a cancel seen before an
// action, then the final report.
#include <memory>
#include <string>
#include <vector>

#include "assistant/plan_records.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::planner {

inline constexpr std::size_t kMaxFinalLabelChars = 1600;

// What one carried-out action did, kept for the AI's follow-up.
struct Receipt {
  std::string action;
  std::string instance;
  bool ok = false;
  std::string output;  // secrets masked
};

// The job is registered and the flag entered by the caller; the flag is
// removed here at the end. Answers the receipts, in run order.
std::vector<Receipt> run_plan(platform::AppHandle& app, std::shared_ptr<state::AppState> state, const assistant::AssistantPlan& plan,
              runtime::CancelFlag cancel);

}  // namespace quendari::planner
