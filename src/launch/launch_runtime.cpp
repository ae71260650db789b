/*
 * Hands the application one new, empty LaunchRuntime, held by shared pointer.
 */
#include "launch/launch_runtime.hpp"

namespace quendari::launch {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<LaunchRuntime>()); }

}  // namespace quendari::launch
