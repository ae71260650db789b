#pragma once
// The launcher's defaults written into the instance's options.txt before a
// start: video values for this display and the game language. The writers
// belong to the option-file code; the launch calls them through this one
// entry so it does not depend on how they are assembled.
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "launch/launch_context.hpp"

namespace quendari::state {
struct AppState;
}
namespace quendari::platform {
class AppHandle;
}

namespace quendari::launch {

// Registered on the application by the option-file code.
struct LaunchOptionWriters {
  // apply_launch_video_defaults over the instance's options.txt.
  std::function<Status(state::AppState&, const state::Instance&, std::uint32_t refresh_rate,
                       const std::string& core_jar_id)>
      video_defaults;
  // game_language_default with the options and the auto_language setting.
  std::function<Status(state::AppState&, const state::Instance&, const Options&, bool auto_language)> language;
};

// Runs the registered writers in order; their messages end the launch.
Status apply_launcher_option_defaults(platform::AppHandle& app, state::AppState& state, const LaunchContext& ctx,
                                      const std::string& core_jar_id);

}  // namespace quendari::launch
