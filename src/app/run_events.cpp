#include "app/run_events.hpp"

#include "app/exit_task.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {

using update::UpdateRuntime;

bool update_blocks_exit(platform::AppHandle& app) {
  auto runtime = app.state<UpdateRuntime>();
  if (!runtime) return false;
  auto record = runtime->cancel_handle.lock();
  if (!record) return true;
  const auto& current = **record;
  return current && (current->installer_started || !current->started_in_background);
}

void cancel_update_download(platform::AppHandle& app) {
  auto runtime = app.state<UpdateRuntime>();
  if (!runtime) return;
  auto record = runtime->cancel_handle.lock();
  if (!record) return;
  const auto& current = **record;
  if (current && current->started_in_background && !current->installer_started && current->stop_sender)
    current->stop_sender->store(true);
}

void handle_window_event(platform::AppHandle& app, platform::Window&, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  if (!update_blocks_exit(app)) app.request_exit(0);
}

void handle_run_event(platform::AppHandle& app, platform::ExitRequest& request) {
  auto runtime = app.state<UpdateRuntime>();
  if (!runtime) return;  // nothing assembled yet: nothing to shut down
  if (runtime->exit_state.load() == update::kExitAllowed) return;
  if (request.code() == platform::kRestartExitCode) {
    runtime->exit_state.store(update::kExitAllowed);
    return;
  }
  request.prevent_exit();
  if (update_blocks_exit(app)) return;
  std::uint8_t running = update::kRunning;
  if (!runtime->exit_state.compare_exchange_strong(running, update::kExitTaskRunning)) return;
  cancel_update_download(app);
  auto code = request.code();
  // The application handle lives as long as the process.
  runtime::spawn([&app, code] { exit_task(app, code); });
}

}  // namespace quendari::app
