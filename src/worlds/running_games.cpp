#include "worlds/running_games.hpp"

#include <string>

namespace quendari::worlds {

Result<bool> instance_game_running(state::AppState& state, std::string_view instance_id) {
  auto running = state.processes.lock();
  if (!running) return fail(kProcessesUnreadable);
  return (*running)->contains(std::string(instance_id));
}

}  // namespace quendari::worlds
