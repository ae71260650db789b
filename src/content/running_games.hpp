#pragma once
// Whether an instance's game is running, read in one place so the table of
// running games can move without touching its readers.
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::content {

// Fails with `lock_failed` when the table cannot be read.
Result<bool> game_running(state::AppState& state, std::string_view instance_id, const char* lock_failed);

}  // namespace quendari::content
