#include "multiplayer/commands.hpp"

#include <nlohmann/json.hpp>

#include "multiplayer/bridge_commands.hpp"
#include "multiplayer/p2p_network.hpp"
#include "multiplayer/sessions_command.hpp"
#include "multiplayer/start_command.hpp"
#include "multiplayer/stop_command.hpp"

namespace quendari::multiplayer {

std::vector<state::CommandBinding> command_bindings() {
  auto bindings = bridge_command_bindings();
  bindings.push_back({"multiplayer_sessions", multiplayer_sessions_command});
  bindings.push_back({"p2p_network", p2p_network_command});
  bindings.push_back({"multiplayer_stop", multiplayer_stop_command});
  bindings.push_back({"multiplayer_start", multiplayer_start_command});
  return bindings;
}

}  // namespace quendari::multiplayer
