#pragma once
// Whether a library or a launch-argument entry applies on a machine, by its
// `rules`: the last matching rule decides, and no match refuses.
#include <nlohmann/json_fwd.hpp>

#include "install/rule_platform.hpp"

namespace quendari::install {

// `entry` may be any value; one without a `rules` list applies everywhere, one
// with an empty list nowhere.
bool library_rules_allow(const nlohmann::json& entry, const RulePlatform& machine = host_rule_platform());

}  // namespace quendari::install
