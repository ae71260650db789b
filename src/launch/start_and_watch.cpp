/*
 * Takes an instance from preparation to a running, watched game, and turns a failed attempt into a
 * report. launch_game hands one LaunchContext through its stages; start_and_watch_game wraps it
 * and passes its result on unchanged.
 */
#include "launch/start_and_watch.hpp"

#include "launch/diagnose_game_failure.hpp"
#include "launch/game_failure_report.hpp"
#include "launch/game_start.hpp"
#include "launch/launch_identity.hpp"
#include "launch/launch_prepare.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {

Status launch_game(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                   const std::string& instance_id) {
  // Held until the game runs and is watched, or the launch fails: no other
  // file-changing operation sees a half-prepared instance.
  auto held = state->operation_lock.lock();
  const LaunchEnvironment env = launch_environment(app);
  LaunchContext ctx;
  ctx.instance_id = instance_id;
  // The stages work on the same ctx one after another, so their order matters, and a failed stage
  // ends the launch with its own error.
  Q_TRY(prepare_launch(app, *state, env, ctx));
  Q_TRY(settle_java(*state, ctx));
  Q_TRY(settle_memory(env, ctx));
  Q_TRY(settle_account(*state, ctx));
  return start_game(app, state, ctx);
}

Status start_and_watch_game(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                            const std::string& instance_id) {
  bool already_running = false;
  // Looked up before the launch, to know the state the request met. If the lock can't be had, the
  // value stays false and a failure is reported.
  if (auto processes = state->processes.lock()) already_running = (*processes)->contains(instance_id);
  const std::uint64_t started_at = unix_millis_now(*state->clock);
  auto launched = launch_game(app, state, instance_id);
  if (!launched && !already_running) {
    DiagnosisInput input;
    input.instance_id = instance_id;
    input.started_at = started_at;
    input.launch_error = launched.error();
    // launch_game has returned by now and released the operation lock, so the diagnosis runs
    // without it.
    if (auto record = diagnose_game_failure(app, *state, input)) report_game_failure(app, *record);
  }
  return launched;
}

}  // namespace quendari::launch
