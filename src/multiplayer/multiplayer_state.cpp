/*
 * Decides whether joins, preparations or rooms still hold up the exit, taking each table's lock in
 * turn and never two together, and registers the shared state.
 */
#include "multiplayer/multiplayer_state.hpp"

#include <cstdlib>

namespace quendari::multiplayer {

bool multiplayer_active(Multiplayer& multiplayer) {
  if (auto joins = multiplayer.pending_joins.lock(); joins && !(*joins)->empty()) return true;
  if (auto preparing = multiplayer.preparing.lock(); preparing && !(*preparing)->empty()) return true;
  auto rooms = multiplayer.rooms.lock();
  if (!rooms) return false;
  for (const auto& [id, room] : **rooms) {
    if (room.relay || room.p2p || room.terracotta) return true;
    // A hosted server counts even with no link attached; its exit signal decides, not the
    // session's status text.
    if (room.session.mode == "server" && !room.exit_signal.value()) return true;
  }
  return false;
}

void register_runtime(platform::AppHandle& app) {
  auto multiplayer = std::make_shared<Multiplayer>();
#ifdef QUENDARI_TEST_HOOKS
  if (const char* root = std::getenv("QUENDARI_UPNP_ROOT_DESC"); root && *root)
    multiplayer->probe.root_description = root;
#endif
  app.manage(std::move(multiplayer));
}

}  // namespace quendari::multiplayer
