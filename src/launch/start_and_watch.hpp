#pragma once
// The one entry to a launch: the interface's start button, the assistant's
// launch step and the --launch-offline start all come through here.
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quendari::state {
struct AppState;
}
namespace quendari::platform {
class AppHandle;
}

namespace quendari::launch {

// The whole pipeline under the operation lock; success once the game runs and
// is watched.
Status launch_game(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                   const std::string& instance_id);

// launch_game, with a failure diagnosed and reported ("game-failure") before
// it answers (not when the instance was already running). The message is the
// stage's own.
Status start_and_watch_game(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                            const std::string& instance_id);

}  // namespace quendari::launch
