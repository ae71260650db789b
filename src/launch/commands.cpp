#include "launch/commands.hpp"

#include <nlohmann/json.hpp>

#include "launch/game_error_commands.hpp"

namespace quendari::launch {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"game_error_ack", game_error_ack_command},
      {"game_error_pending", game_error_pending_command},
  };
}

}  // namespace quendari::launch
