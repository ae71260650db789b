#pragma once
// The offline-launch mode's task: start one instance with no window and let
// the game's end (or the failure) end the launcher.
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"

namespace quendari::app {

// Starts an instance and watches it until it ends: the launch subsystem's
// operation, unless a test has installed a starter of its own.
using GameStarter = std::function<Status(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                                         const std::string& instance_id)>;
void set_game_starter(GameStarter starter);
Status start_and_watch_game(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                            const std::string& instance_id);

// Runs as a detached task. On failure the message goes to standard error and,
// with no main window, the application is asked to exit with code 1.
void run_offline_launch(platform::AppHandle& app, const std::string& instance_id);

}  // namespace quendari::app
