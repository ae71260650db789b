/*
 * Starts one game instance through a replaceable starter and reports a failed start. The starter
 * is shared, mutex-guarded state that start_and_watch_game consults before turning to the launch
 * subsystem.
 */
#include "app/offline_launch.hpp"

#include <cstdio>
#include <mutex>

#include "app/dispatcher.hpp"
#include "launch/start_and_watch.hpp"
#include "state/state_file.hpp"

namespace quendari::app {

namespace {

std::mutex starter_mutex;
GameStarter installed_starter;

}  // namespace

void set_game_starter(GameStarter starter) {
  std::lock_guard lock(starter_mutex);
  installed_starter = std::move(starter);
}

Status start_and_watch_game(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                            const std::string& instance_id) {
  GameStarter starter;
  {
    // The starter is copied under the lock and called after it is released, so a long start does
    // not block set_game_starter.
    std::lock_guard lock(starter_mutex);
    starter = installed_starter;
  }
  // An installed starter takes over before the state check, so it may receive a null state.
  if (starter) return starter(app, std::move(state), instance_id);
  if (!state) return fail(kStateNotReady);
  return launch::start_and_watch_game(app, state, instance_id);
}

void run_offline_launch(platform::AppHandle& app, const std::string& instance_id) {
  auto launched = start_and_watch_game(app, app.state<state::AppState>(), instance_id);
  if (launched) return;  // the game's exit watcher ends the launcher
  std::fprintf(stderr, "%s\n", launched.error().c_str());
  std::fflush(stderr);
  // With a main window open, a failed start leaves the launcher running.
  if (!platform::main_window(app)) app.request_exit(1);
}

}  // namespace quendari::app
