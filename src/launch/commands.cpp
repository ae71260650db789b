#include "launch/commands.hpp"

#include <nlohmann/json.hpp>

#include "launch/java_agent_import.hpp"
#include "launch/launch_options_commands.hpp"

namespace quendari::launch {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"instance_launch_options", instance_launch_options_command},
      {"save_launch_options", save_launch_options_command},
      {"import_java_agent", import_java_agent_command},
  };
}

}  // namespace quendari::launch
