#pragma once
// Reading one member of a JSON value that came from outside, where a missing
// member, a non-object and a wrong type all mean "not there".
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quendari {

// The member `key` of an object; null when `value` is no object or lacks it.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);
// The member `key` when it is a string; null otherwise.
const std::string* json_text_member(const nlohmann::json& value, std::string_view key);
// A copy of the string member `key`, or nothing.
std::optional<std::string> json_text_copy(const nlohmann::json& value, std::string_view key);

}  // namespace quendari
