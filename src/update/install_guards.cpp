/*
 * Decides from shared state whether an update may go ahead and whether it may still be stopped.
 * Each function locks, reads and lets go, so an answer holds only for that moment and has to be
 * asked for again after a long step such as the download.
 */
#include "update/install_guards.hpp"

namespace quendari::update {

Status ensure_idle_for_update(state::AppState& st, UpdateRuntime& runtime) {
  {
    // The scopes release each lock before the next is taken, and before the multiplayer callback
    // runs.
    auto games = st.processes.lock();
    if (!games) return fail("游戏状态读取失败");
    if (!(*games)->empty()) return fail(kBusyRefusal);
  }
  {
    auto jobs = st.cancel_flags.lock();
    if (!jobs) return fail("任务状态读取失败");
    if (!(*jobs)->empty()) return fail(kBusyRefusal);
  }
  if (runtime.services.multiplayer_active && runtime.services.multiplayer_active()) return fail(kBusyRefusal);
  return ok();
}

void clear_update_cancel(UpdateRuntime& runtime) {
  if (auto handle = runtime.cancel_handle.lock()) (*handle)->reset();
}

void cancel_update_for_exit(UpdateRuntime& runtime) {
  auto handle = runtime.cancel_handle.lock();
  if (!handle || !**handle) return;
  const auto& current = ***handle;
  // Once installer_started is set the signal is withheld, so an install is not cut off halfway.
  if (current.started_in_background && !current.installer_started && current.stop_sender)
    current.stop_sender->store(true);
}

bool update_install_running(UpdateRuntime& runtime) {
  auto handle = runtime.cancel_handle.lock();
  if (!handle) return true;
  const auto& current = **handle;
  return current && (!current->started_in_background || current->installer_started);
}

}  // namespace quendari::update
