#pragma once
// How a subsystem hands its commands to the dispatcher: each folder's
// `commands.hpp` declares `std::vector<state::CommandBinding> command_bindings();`
// in its own namespace, and the application plugs every binding in at start-up.
#include <string_view>
#include <vector>

#include "state/app_context.hpp"

namespace quendari::state {

struct CommandBinding {
  std::string_view name;  // a name of the command table
  CommandHandler handler;
};

}  // namespace quendari::state
