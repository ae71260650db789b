#pragma once
// After a run that gathered facts for the AI (a diagnosis, a scan, an
// import), the true receipts go back to it with the player's question, and
// its answer becomes a follow-up plan the interface shows like any other.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assistant/plan_records.hpp"
#include "assistant/planner/plan_executor.hpp"
#include "assistant/planner/plan_run.hpp"

namespace quendari::planner {

inline constexpr const char* kFollowupStep = "AI 分析执行回执";
inline constexpr const char* kFeedbackPendingEvent = "assistant-feedback-pending";
inline constexpr const char* kFollowupEvent = "assistant-followup";
inline constexpr const char* kFeedbackErrorEvent = "assistant-feedback-error";

// Whether the run's receipts call for the AI's follow-up.
bool needs_followup(const std::vector<Receipt>& receipts);

// The receipts as one compact JSON array, each {action, instance, ok, output}.
nlohmann::ordered_json receipts_value(const std::vector<Receipt>& receipts);

// The three lines sent in the place of the player's question.
std::string followup_request(const std::string& player_request, const std::string& receipts_text);

// Asks the AI about the run; a failure becomes the run's stop error unless it
// already has one.
void run_followup(PlanRun& run, const assistant::AssistantPlan& plan, const std::vector<Receipt>& receipts,
                  std::optional<std::string>& stop_error);

}  // namespace quendari::planner
