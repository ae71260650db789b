#pragma once
// The world commands that start file jobs or draw from the saves: export,
// import and the export dialog's map preview.
#include <vector>

#include "state/command_binding.hpp"

namespace quendari::worlds {

std::vector<state::CommandBinding> job_command_bindings();

}  // namespace quendari::worlds
