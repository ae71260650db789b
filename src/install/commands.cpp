/*
 * Builds the list that ties command names to their handler functions. The version and Java
 * commands are named here, and the instance commands are moved in from their own table.
 */
#include "install/commands.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "install/instance_commands.hpp"
#include "install/instance_list_command.hpp"
#include "install/java_list_command.hpp"
#include "install/versions_command.hpp"

namespace quendari::install {

std::vector<state::CommandBinding> command_bindings() {
  std::vector<state::CommandBinding> bindings{
      {"instance_list", instance_list_command},
      {"list_java_installations", list_java_installations_command},
      {"versions", versions_command},
      {"versions_cached", versions_cached_command},
  };
  // Appending puts the instance commands after the four above, in their own order.
  std::ranges::move(instance_command_bindings(), std::back_inserter(bindings));
  return bindings;
}

}  // namespace quendari::install
