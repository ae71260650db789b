/*
 * Gathers the multiplayer command bindings into one list, pairing each command name with the
 * function that carries it out. The bridge commands come first, taken from their own list, and the
 * session, room and network commands are appended after them.
 */
#include "multiplayer/commands.hpp"

#include <nlohmann/json.hpp>

#include "multiplayer/bridge_commands.hpp"
#include "multiplayer/join_room.hpp"
#include "multiplayer/network_check.hpp"
#include "multiplayer/p2p_network.hpp"
#include "multiplayer/room_recommend.hpp"
#include "multiplayer/server_status_command.hpp"
#include "multiplayer/sessions_command.hpp"
#include "multiplayer/start_command.hpp"
#include "multiplayer/stop_command.hpp"
#include "multiplayer/terracotta_status.hpp"

namespace quendari::multiplayer {

// Builds a fresh list on every call, so a caller may alter the one it gets. A new command joins
// the list by being added here or, if it talks to the mod, in bridge_command_bindings.
std::vector<state::CommandBinding> command_bindings() {
  auto bindings = bridge_command_bindings();
  bindings.push_back({"multiplayer_sessions", multiplayer_sessions_command});
  bindings.push_back({"p2p_network", p2p_network_command});
  bindings.push_back({"multiplayer_stop", multiplayer_stop_command});
  bindings.push_back({"multiplayer_start", multiplayer_start_command});
  bindings.push_back({"multiplayer_recommend", multiplayer_recommend_command});
  bindings.push_back({"minecraft_server_status", minecraft_server_status_command});
  bindings.push_back({"multiplayer_network", multiplayer_network_command});
  bindings.push_back({"multiplayer_join", multiplayer_join_command});
  bindings.push_back({"multiplayer_cancel_join", multiplayer_cancel_join_command});
  bindings.push_back({"terracotta_status", terracotta_status_command});
  return bindings;
}

}  // namespace quendari::multiplayer
