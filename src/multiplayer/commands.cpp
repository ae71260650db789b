#include "multiplayer/commands.hpp"

#include <nlohmann/json.hpp>

#include "multiplayer/sessions_command.hpp"

namespace quendari::multiplayer {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"multiplayer_sessions", multiplayer_sessions_command},
  };
}

}  // namespace quendari::multiplayer
