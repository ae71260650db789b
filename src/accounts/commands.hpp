#pragma once
// The commands of accounts and sign-in, and the runtime tables they share.
#include <vector>

#include "platform/app_handle.hpp"
#include "state/command_binding.hpp"

namespace quendari::accounts {

std::vector<state::CommandBinding> command_bindings();

// Registers the sign-in tables (the pending Microsoft and external sign-ins)
// on the application; called once at start-up.
void register_runtime(platform::AppHandle& app);

}  // namespace quendari::accounts
