#include "multiplayer/multiplayer_state.hpp"

namespace quendari::multiplayer {

bool multiplayer_active(Multiplayer& multiplayer) {
  if (auto joins = multiplayer.pending_joins.lock(); joins && !(*joins)->empty()) return true;
  if (auto starting = multiplayer.starting.lock(); starting && !(*starting)->empty()) return true;
  auto rooms = multiplayer.rooms.lock();
  if (!rooms) return false;
  for (const auto& [instance, room] : **rooms) {
    if (room.relay || room.p2p || room.terracotta) return true;
    if (room.mode == "server" && !room.exit_signal->load()) return true;
  }
  return false;
}

}  // namespace quendari::multiplayer

namespace quendari::multiplayer {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<Multiplayer>()); }

}  // namespace quendari::multiplayer
