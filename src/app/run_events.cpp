/*
 * Reduces window closes and exit requests to one shutdown, tracked by exit_state in the shared
 * UpdateRuntime. The first ordinary request moves it from kRunning to kExitTaskRunning and spawns
 * the exit task; requests pass once it reads kExitAllowed.
 */
#include "app/run_events.hpp"

#include "app/exit_task.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/install_guards.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {

using update::UpdateRuntime;

namespace {

bool install_running(platform::AppHandle& app) {
  // Before the runtime exists no install counts as running, so a close can still end the
  // application.
  auto runtime = app.state<UpdateRuntime>();
  return runtime && update::update_install_running(*runtime);
}

}  // namespace

void handle_window_event(platform::AppHandle& app, platform::Window&, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEvent::Kind::close_requested) return;
  // The close is always held back; the exit request decides whether the application ends.
  event.prevent_close();
  if (!install_running(app)) app.request_exit(0);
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
  if (update::update_install_running(*runtime)) return;
  std::uint8_t running = update::kRunning;
  // The exchange succeeds for one request only, so repeated requests are held back without
  // starting a second task.
  if (!runtime->exit_state.compare_exchange_strong(running, update::kExitTaskRunning)) return;
  update::cancel_update_for_exit(*runtime);
  // The code is copied because the task may run after the request is gone.
  auto code = request.code();
  // The application handle lives as long as the process.
  runtime::spawn([&app, code] { exit_task(app, code); });
}

}  // namespace quendari::app
