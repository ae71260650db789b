#pragma once
// What keeps an update out of the way of the player: no install while a game,
// a job or a room runs, and the handle of the update operation in progress.
#include "core/result.hpp"
#include "state/app_state.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

inline constexpr const char* kBusyRefusal = "请先退出游戏、结束联机，并等待当前任务完成，再更新 Quendari。";

Status ensure_idle_for_update(state::AppState& st, UpdateRuntime& runtime);

// Drops the handle (closing its stop signal); nothing when its lock is unusable.
void clear_update_cancel(UpdateRuntime& runtime);
// On the first exit request: stops a background preparation, not an install.
void cancel_update_for_exit(UpdateRuntime& runtime);
// Whether an install runs (or the handle's lock is unusable).
bool update_install_running(UpdateRuntime& runtime);

}  // namespace quendari::update
