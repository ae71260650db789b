#pragma once
// The commands this folder carries out, as the dispatcher plugs them in.
#include <vector>

#include "platform/app_handle.hpp"
#include "state/command_binding.hpp"

namespace quendari::update {

std::vector<state::CommandBinding> command_bindings();

// Registers the update runtime (idle, not exiting) on the application.
void register_runtime(platform::AppHandle& app);

}  // namespace quendari::update
