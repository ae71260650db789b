#include "content/commands.hpp"

#include <nlohmann/json.hpp>

#include "content/instance_mods_command.hpp"

namespace quendari::content {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"instance_mods", instance_mods_command},
  };
}

}  // namespace quendari::content
