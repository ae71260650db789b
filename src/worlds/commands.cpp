/*
 * Builds the table that ties the folder's command names to their handlers. Fixed entries come
 * first and the job commands, which keep a list of their own, are appended, so a caller sees one
 * flat list to search by name.
 */
#include "worlds/commands.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "worlds/export_info.hpp"
#include "worlds/job_commands.hpp"
#include "worlds/management_commands.hpp"

namespace quendari::worlds {

std::vector<state::CommandBinding> command_bindings() {
  std::vector<state::CommandBinding> bindings{
      {"delete_screenshot", delete_screenshot_command},
      {"delete_world", delete_world_command},
      {"list_trash", list_trash_command},
      {"list_worlds", list_worlds_command},
      {"move_world", move_world_command},
      {"restore_trash", restore_trash_command},
      {"save_world_rules", save_world_rules_command},
      {"world_export_info", world_export_info},
  };
  std::ranges::move(job_command_bindings(), std::back_inserter(bindings));
  return bindings;
}

}  // namespace quendari::worlds
