#include "schematics/commands.hpp"

#include "schematics/schematic_commands.hpp"

namespace quendari::schematics {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"schematic_thumbnail", schematic_thumbnail_command},
  };
}

}  // namespace quendari::schematics
