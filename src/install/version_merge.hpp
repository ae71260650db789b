#pragma once
// Lays one version record onto another: a parent's merged record, then the
// child, then the child's patches. Libraries are replaced by their key (group,
// artifact, classifier), launch-argument lists are joined, everything else is
// replaced whole.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "install/rule_platform.hpp"

namespace quendari::install {

inline constexpr const char* kVersionStructureInvalid = "版本结构无效";

// Merges `child` onto `base` in place. A patch (`is_patch`) cannot change the
// version's `id`, `jar` or `inheritsFrom`. Libraries whose rules refuse this
// machine are dropped here. `base` is unchanged when `child` is not an object.
Status merge_version_json(nlohmann::json& base, const nlohmann::json& child, bool is_patch,
                          const RulePlatform& machine = host_rule_platform());

// "group:artifact:classifier" of a library's `name` (the version left out, so
// a newer version replaces an older one); "::" without a text name.
std::string library_key(const nlohmann::json& library);

bool library_key_differs(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace quendari::install
