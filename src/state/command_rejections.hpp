#pragma once
// The command shell's own rejection texts, and the decoder messages inside
// them. Handlers that decode a nested record use the same texts, so every
// unreadable argument is rejected alike.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quendari::state {

// A command that needs the launcher's state before start-up has loaded it.
inline constexpr const char* kStateNotReady = "启动器尚未完成启动，请稍后重试。";
// The table of running games or jobs could not be locked.
inline constexpr const char* kProcessLockFailed = "进程锁定失败";

// "Command {} not found"
std::string command_not_found_text(std::string_view command);
// "command {} missing required key {}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

// How a decoder names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: <value>, expected <expected>"
std::string invalid_type_detail(const nlohmann::json& value, std::string_view expected);
// "invalid value: <value>, expected <expected>"
std::string invalid_value_detail(const nlohmann::json& value, std::string_view expected);

}  // namespace quendari::state
