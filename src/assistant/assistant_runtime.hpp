#pragma once
// The assistant's runtime tables, registered on the application at start-up:
// plans waiting to be carried out and the conversation so far. Neither is
// ever written to disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assistant/plan_records.hpp"
#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace quendari::assistant {

inline constexpr const char* kPlansLockFailed = "计划锁定失败";
inline constexpr std::uint64_t kPlanLifetimeSecs = 600;
inline constexpr std::size_t kMaxStoredPlans = 10;
inline constexpr std::size_t kMaxRememberedTurns = 6;

using PlanTable = std::unordered_map<std::string, AssistantPlan>;  // by id

struct AssistantRuntime {
  Guarded<PlanTable> plans;
  Guarded<std::vector<ChatTurn>> chat_history;
};

void register_runtime(platform::AppHandle& app);

// Seconds since the plan was made; zero when it was made "in the future".
std::uint64_t plan_age_secs(const AssistantPlan& plan, std::uint64_t now_secs);

// Removes every plan 600 seconds old or older.
void prune_expired_plans(PlanTable& plans, std::uint64_t now_secs);

// In one hold of the plan lock: prune, empty a table still holding ten or
// more plans, store the plan when it has actions, then remember the exchange.
// Fails with "计划锁定失败" (nothing stored or remembered).
Status store_plan(AssistantRuntime& runtime, const Clock& clock, const AssistantPlan& plan,
                  std::string_view request, std::string_view message);

// Appends the request and the message as a user and an assistant turn, keeping
// the last six; does nothing when the history's lock cannot be taken.
void remember_exchange(AssistantRuntime& runtime, std::string_view request, std::string_view message);

}  // namespace quendari::assistant
