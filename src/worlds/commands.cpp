#include "worlds/commands.hpp"

#include <nlohmann/json.hpp>

#include "worlds/export_info.hpp"
#include "worlds/management_commands.hpp"

namespace quendari::worlds {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"delete_screenshot", delete_screenshot_command},
      {"delete_world", delete_world_command},
      {"list_trash", list_trash_command},
      {"list_worlds", list_worlds_command},
      {"move_world", move_world_command},
      {"restore_trash", restore_trash_command},
      {"save_world_rules", save_world_rules_command},
      {"world_export_info", world_export_info},
  };
}

}  // namespace quendari::worlds
