/*
 * Settles which instance each action of a plan is aimed at. An id in the plan is kept only if it
 * belongs to a known instance that the request itself points at; otherwise the action gets the
 * marker "selected". The plan's actions are changed in place, and plan_needs_instance then looks
 * for that marker, so it has to run after them.
 */
#include "assistant/planner/instance_binding.hpp"

#include <algorithm>
#include <array>

#include "core/unicode_lower.hpp"

namespace quendari::planner {
namespace {

constexpr std::array<std::string_view, 9> kInstanceBoundKinds = {
    "launch", "rename", "memory", "archive", "open_folder", "backup_world", "diagnose_mods", "install_content",
    "open_multiplayer"};
constexpr const char* kSelected = "selected";

// Tries the id as written, then the name without regard to case, then the version. With two
// instances on 1.20.1, a request that gives only "1.20.1" points at neither.
bool request_points_at(std::string_view request, const std::string& lowered_request, const state::Instance& instance,
                       const std::vector<state::Instance>& instances) {
  if (request.find(instance.id) != std::string_view::npos) return true;
  if (lowered_request.find(unicode_lower(instance.name)) != std::string::npos) return true;
  if (request.find(instance.version) == std::string_view::npos) return false;
  // A version names an instance only when no other instance shares it.
  return std::count_if(instances.begin(), instances.end(),
                       [&](const state::Instance& other) { return other.version == instance.version; }) == 1;
}

}  // namespace

bool is_instance_bound_kind(std::string_view kind) {
  return std::find(kInstanceBoundKinds.begin(), kInstanceBoundKinds.end(), kind) != kInstanceBoundKinds.end();
}

void resolve_plan_instances(std::string_view request, const std::vector<state::Instance>& instances,
                            std::vector<assistant::Action>& actions) {
  const std::string lowered_request = unicode_lower(request);
  for (auto& action : actions) {
    if (!is_instance_bound_kind(action.kind)) continue;
    if (!action.instance_id) {
      action.instance_id = kSelected;
      continue;
    }
    // "new" is kept without a lookup, since it is not the id of a listed instance.
    if (*action.instance_id == "new") continue;
    auto it = std::find_if(instances.begin(), instances.end(),
                           [&](const state::Instance& i) { return i.id == *action.instance_id; });
    if (it == instances.end() || !request_points_at(request, lowered_request, *it, instances))
      action.instance_id = kSelected;
  }
}

// Looks at the marker alone and not at the kind of action.
bool plan_needs_instance(const std::vector<assistant::Action>& actions) {
  return std::any_of(actions.begin(), actions.end(),
                     [](const assistant::Action& a) { return a.instance_id && *a.instance_id == kSelected; });
}

}  // namespace quendari::planner
