#pragma once
// The schematic commands of the interface.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::schematics {

std::vector<state::CommandBinding> command_bindings();

}  // namespace quendari::schematics
