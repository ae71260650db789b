#pragma once
// The commands of the launch subsystem.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::launch {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::launch
