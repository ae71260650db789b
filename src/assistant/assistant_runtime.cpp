/*
 * Keeps the plans awaiting execution and the recent conversation in memory, each behind its own
 * lock. store_plan is the entry point that updates both, taking the plan lock first and the
 * history lock inside it; taking them in the opposite order elsewhere could deadlock.
 */
#include "assistant/assistant_runtime.hpp"

#include <iterator>

namespace quendari::assistant {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<AssistantRuntime>()); }

std::uint64_t plan_age_secs(const AssistantPlan& plan, std::uint64_t now_secs) {
  // The comparison keeps the unsigned subtraction from wrapping when the clock has gone back.
  return now_secs > plan.created_at ? now_secs - plan.created_at : 0;
}

void prune_expired_plans(PlanTable& plans, std::uint64_t now_secs) {
  std::erase_if(plans, [&](const auto& entry) { return plan_age_secs(entry.second, now_secs) >= kPlanLifetimeSecs; });
}

Status store_plan(AssistantRuntime& runtime, const Clock& clock, const AssistantPlan& plan,
                  std::string_view request, std::string_view message) {
  auto plans = runtime.plans.lock();
  if (!plans) return fail(kPlansLockFailed);
  prune_expired_plans(**plans, unix_secs_from(clock.now()));
  // A full table is emptied completely, not trimmed by age, and this happens even if the new plan
  // has no actions.
  if ((*plans)->size() >= kMaxStoredPlans) (*plans)->clear();
  // A plain answer has nothing to carry out later.
  if (!plan.actions.empty()) (**plans)[plan.id] = plan;
  // The history lock is only ever taken inside the plan lock.
  remember_exchange(runtime, request, message);
  return ok();
}

void remember_exchange(AssistantRuntime& runtime, std::string_view request, std::string_view message) {
  auto history = runtime.chat_history.lock();
  if (!history) return;
  auto& turns = **history;
  turns.push_back({"user", std::string(request)});
  turns.push_back({"assistant", std::string(message)});
  // With six turns stored, a new exchange makes eight and the oldest two are erased.
  if (turns.size() > kMaxRememberedTurns)
    turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(turns.size() - kMaxRememberedTurns));
}

}  // namespace quendari::assistant
