#pragma once
// The seven commands that reach the companion mod inside a running game.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::multiplayer {

std::vector<state::CommandBinding> bridge_command_bindings();

}  // namespace quendari::multiplayer
