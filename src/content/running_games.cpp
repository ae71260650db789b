/*
 * Looks the instance up in the process table under its lock; the answer may be outdated once
 * returned.
 */
#include "content/running_games.hpp"

namespace quendari::content {

Result<bool> game_running(state::AppState& state, std::string_view instance_id, const char* lock_failed) {
  auto processes = state.processes.lock();
  if (!processes) return fail(lock_failed);
  return (*processes)->contains(std::string(instance_id));
}

}  // namespace quendari::content
