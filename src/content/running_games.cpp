#include "content/running_games.hpp"

#include <string>

namespace quendari::content {

Result<bool> instance_game_running(state::AppState& state, std::string_view instance_id) {
  auto running = state.processes.lock();
  if (!running) return fail("读取运行状态失败");
  return (*running)->contains(std::string(instance_id));
}

}  // namespace quendari::content
