/*
 * Builds the texts that a rejected command call answers with. describe_json_value turns the
 * offending value into a short phrase, the two detail builders add what was expected, and their
 * result fits the `detail` of invalid_args_text. A 5 where "a string" was expected gives "invalid
 * type: integer `5`, expected a string".
 */
#include "state/command_rejections.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quendari::state {

std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so values above the signed 64-bit range
    // print correctly here.
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    // dump adds the quotes and escapes. The replace handler substitutes invalid UTF-8, where the
    // default one would throw.
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_detail(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string invalid_value_detail(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected);
}

}  // namespace quendari::state
