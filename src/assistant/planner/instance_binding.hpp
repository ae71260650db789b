#pragma once
// Binding a plan's actions to the instances the player really meant: an
// identifier the request does not point at becomes "selected", so the player
// picks the instance before anything runs.
#include <string_view>
#include <vector>

#include "assistant/plan_records.hpp"
#include "state/records.hpp"

namespace quendari::planner {

// Whether actions of this kind act on one instance.
bool is_instance_bound_kind(std::string_view kind);

// For each instance-bound action: no identifier or an unknown one becomes
// "selected"; "new" stays; a known one stays only when the request contains
// it, contains the instance's name (both lower-cased), or contains its
// version while no other instance has that version.
void resolve_plan_instances(std::string_view request, const std::vector<state::Instance>& instances,
                            std::vector<assistant::Action>& actions);

// Whether some action still waits for the player's choice.
bool plan_needs_instance(const std::vector<assistant::Action>& actions);

}  // namespace quendari::planner
