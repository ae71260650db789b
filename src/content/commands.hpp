#pragma once
// The commands of the mods and content subsystem, handed to the dispatcher.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::content {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::content
