#pragma once
// Reading a command's arguments before it runs: each key in parameter order,
// the first that is missing or cannot be decoded rejects the call.
#include <nlohmann/json_fwd.hpp>

#include "app/command_table.hpp"
#include "core/result.hpp"

namespace quendari::app {

// Keys the command does not declare are ignored; an optional key may be
// missing or null. Fails with the shell's rejection text.
Status check_arguments(const CommandSpec& command, const nlohmann::json& args);

}  // namespace quendari::app
