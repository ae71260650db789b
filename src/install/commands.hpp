#pragma once
// The commands of the version, installation and Java subsystem.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::install {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::install
