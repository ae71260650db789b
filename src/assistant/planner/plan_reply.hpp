#pragma once
// Reading the plan out of the AI's final reply: the JSON text (a code fence
// around it tolerated), then its actions through the strict action reader.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/plan_records.hpp"
#include "core/result.hpp"

namespace quendari::planner {

inline constexpr const char* kPlanNotJson = "AI 返回的计划格式不正确，未执行任何操作。请换一种说法重试。";
inline constexpr const char* kPlanFieldsWrong = "AI 计划字段不符合约定，未执行任何操作。";

struct PlanObject {
  std::string text;  // the JSON text as read
  nlohmann::json value;
};

// Trims the reply, drops a leading "```json" or "```" and every trailing
// "```", and parses what is left as one JSON value. Text before a fence is
// kept, so such a reply does not parse.
Result<PlanObject> extract_plan_object(std::string_view content);

// The `actions` of the object, read strictly from its text (a repeated key
// inside an action is seen).
Result<std::vector<assistant::Action>> read_reply_actions(const PlanObject& plan);

}  // namespace quendari::planner
