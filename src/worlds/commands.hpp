#pragma once
// The world commands this folder answers; the application plugs them into the
// dispatcher by name.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::worlds {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::worlds
