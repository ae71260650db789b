/*
 * Gives the table that pairs each command name of the launch subsystem with its handler. The names
 * are the exact strings a caller sends: the channel test finds a handler by comparing them, so a
 * renamed entry is no longer reached under its old name.
 */
#include "launch/commands.hpp"

#include <nlohmann/json.hpp>

#include "launch/game_error_commands.hpp"
#include "launch/java_agent_import.hpp"
#include "launch/launch_instance_command.hpp"
#include "launch/launch_options_commands.hpp"
#include "launch/watch_commands.hpp"

namespace quendari::launch {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"game_error_ack", game_error_ack_command},
      {"game_error_pending", game_error_pending_command},
      {"instance_launch_options", instance_launch_options_command},
      {"save_launch_options", save_launch_options_command},
      {"import_java_agent", import_java_agent_command},
      {"launch_instance", launch_instance_command},
      {"read_logs", read_logs_command},
      {"stop_instance", stop_instance_command},
  };
}

}  // namespace quendari::launch
