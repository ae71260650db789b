#pragma once
// The launch subsystem's runtime tables, registered on the application at
// start-up: analysed failures waiting for the interface, and the games the
// user asked to stop.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/guarded.hpp"
#include "launch/game_error_record.hpp"
#include "platform/app_handle.hpp"

namespace quendari::launch {

struct LaunchRuntime {
  Guarded<std::unordered_map<std::string, GameErrorRecord>> game_errors;  // by token
  Guarded<std::unordered_set<std::string>> stop_requests;                 // instance ids
};

void register_runtime(platform::AppHandle& app);

}  // namespace quendari::launch
