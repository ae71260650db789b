#pragma once
// The set-up step: runs once on the main thread when the event loop is ready,
// after the configured windows exist.
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace quendari::app {

inline constexpr const char* kMissingInstanceId = "缺少实例 ID";

// Loads the state and registers it, then in offline-launch mode starts the
// launch of the instance named by the second argument.
Status setup_app(platform::AppHandle& app, const std::vector<std::string>& args);

}  // namespace quendari::app
