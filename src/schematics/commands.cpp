/*
 * Pairs each schematic command name with the handler that runs it, in a list that is built anew on
 * every call and returned by value.
 */
#include "schematics/commands.hpp"

#include <nlohmann/json.hpp>

#include "schematics/schematic_commands.hpp"

namespace quendari::schematics {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"schematic_delete", schematic_delete_command},
      {"schematic_import", schematic_import_command},
      {"schematic_list", schematic_list_command},
      {"schematic_preview", schematic_preview_command},
      {"schematic_thumbnail", schematic_thumbnail_command},
  };
}

}  // namespace quendari::schematics
