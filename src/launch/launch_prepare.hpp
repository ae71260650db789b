#pragma once
// The first half of a launch, under the operation lock: not already running,
// instance, account, options, the launcher's option defaults, version record,
// online or not, libraries completed, game files and assets checked, natives.
#include "core/result.hpp"
#include "launch/launch_context.hpp"
#include "launch/launch_environment.hpp"
#include "state/command_rejections.hpp"

namespace quendari::state {
struct AppState;
}
namespace quendari::platform {
class AppHandle;
}

namespace quendari::launch {

inline constexpr const char* kAlreadyRunning = "这个实例已经在运行。";
using state::kProcessLockFailed;
inline constexpr const char* kLaunchOfflineSwitch = "--launch-offline";

Status prepare_launch(state::AppState& state, const LaunchEnvironment& env,
                      LaunchContext& ctx);

// The assets a launch needs, present on disk (existence only).
Status check_launch_assets(LaunchContext& ctx);

}  // namespace quendari::launch
