#pragma once
// Whether an instance's game is running, read from the table the launch keeps.
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// "读取运行状态失败" when the table cannot be read.
Result<bool> instance_game_running(state::AppState& state, std::string_view instance_id);

}  // namespace quendari::content
