#include "assistant/planner/plan_reply.hpp"

#include "core/unicode_trim.hpp"

namespace quendari::planner {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

}  // namespace

Result<PlanObject> extract_plan_object(std::string_view content) {
  std::string_view text = content;
  const auto trimmed = trim_unicode_whitespace(content);
  if (trimmed.starts_with(kJsonFence)) {
    text = trimmed.substr(kJsonFence.size());
  } else if (trimmed.starts_with(kFence)) {
    text = trimmed.substr(kFence.size());
  }
  text = trim_unicode_whitespace(text);
  while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  text = trim_unicode_whitespace(text);

  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(kPlanNotJson);
  return PlanObject{std::string(text), std::move(value)};
}

Result<std::vector<assistant::Action>> read_reply_actions(const PlanObject& plan) {
  auto actions = assistant::read_plan_actions(plan.text);
  if (!actions) return fail(kPlanFieldsWrong);
  return actions;
}

}  // namespace quendari::planner
