#pragma once
// The assistant's commands that reach into the other subsystems, as the
// dispatcher plugs them in.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::planner {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::planner
