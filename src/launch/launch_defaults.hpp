#pragma once
// The launcher's defaults written into the instance's options.txt before a
// start: video values for this display, then the game language and the
// full-screen flag.
#include <string>

#include "core/result.hpp"
#include "launch/launch_context.hpp"

namespace quendari::state {
struct AppState;
}

namespace quendari::launch {

// Reads options.txt (missing reads as empty), applies the video defaults for
// the core JAR's game version and the refresh rate, then the language
// default; the first message ends the launch.
Status apply_launcher_option_defaults(state::AppState& state, const LaunchContext& ctx,
                                      const std::string& core_jar_id);

}  // namespace quendari::launch
