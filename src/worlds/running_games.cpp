/*
 * Guards changes to a save: the running-game check comes first, then the world lock, which the
 * caller holds through the returned object.
 */
#include "worlds/running_games.hpp"

namespace quendari::worlds {

Result<bool> instance_game_running(state::AppState& state, std::string_view instance_id) {
  return state::game_running(state, instance_id, kProcessesUnreadable);
}

Result<state::WorldLock> lock_save_outside_game(state::AppState& state, std::string_view instance_id,
                                                const std::filesystem::path& save_dir) {
  auto running = instance_game_running(state, instance_id);
  // An unreadable process state counts as a failure, not as "not running".
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail("请先保存并退出游戏，再管理存档。");
  return state::lock_world(state, std::string(instance_id), save_dir);
}

}  // namespace quendari::worlds
