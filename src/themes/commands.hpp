#pragma once
// The commands this folder carries out, as the dispatcher plugs them in.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::themes {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::themes
