#pragma once
// The catalogue's commands (search, inventories, installs, quick Modrinth
// commands), handed to the dispatcher with the rest of the content commands.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::content {

std::vector<state::CommandBinding> catalog_command_bindings();

}  // namespace quendari::content
