#pragma once
// The version file's argument templates ("${auth_player_name}"...) and the
// two forms a version gives its arguments in: the list of texts and
// rule-guarded objects, and the old single string.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::launch {

// Key and value, in the order they were filled.
using ArgumentTemplates = std::vector<std::pair<std::string, std::string>>;

// Every "${key}" of the table replaced by its value; anything else kept.
std::string expand_templates(std::string_view text, const ArgumentTemplates& templates);

// A version's `arguments.jvm` or `arguments.game` list: texts, and objects
// whose rules allow them with a text or a list of texts as `value`.
std::vector<std::string> expand_version_arguments(const nlohmann::json& list, const ArgumentTemplates& templates);

// The old single-string form split like a shell without escapes: white space
// separates, "..." and '...' group.
Result<std::vector<std::string>> check_legacy_arguments(std::string_view text);

}  // namespace quendari::launch
