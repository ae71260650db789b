#pragma once
// The last stage of a launch: the command line, the process, the running
// entry, last_played, the run log's header, the window, and the watchers.
#include <memory>

#include "core/result.hpp"
#include "launch/launch_context.hpp"

namespace quendari::state {
struct AppState;
}
namespace quendari::platform {
class AppHandle;
}

namespace quendari::launch {

// Variables that would change which Java runs or what it loads behind the
// launch's back.
inline constexpr const char* kRemovedGameVariables[] = {
    "DYLD_LIBRARY_PATH", "DYLD_FALLBACK_LIBRARY_PATH", "LD_LIBRARY_PATH", "JAVA_TOOL_OPTIONS",
    "JDK_JAVA_OPTIONS",  "_JAVA_OPTIONS",              "CLASSPATH"};

Status start_game(platform::AppHandle& app, const std::shared_ptr<state::AppState>& state, LaunchContext& ctx);


}  // namespace quendari::launch
