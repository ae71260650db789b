/*
 * Converts a monitor's physical size to logical pixels and takes 64 off the height, with a fixed
 * fallback when no usable monitor is known.
 */
#include "launch/window_size.hpp"

#include <algorithm>
#include <cmath>

namespace quendari::launch {

WindowSize maximized_window_size(const std::optional<platform::MonitorGeometry>& monitor) {
  if (!monitor || monitor->scale <= 0 || monitor->physical_width <= 0 || monitor->physical_height <= 0)
    return kFallbackWindowSize;
  // Rounds down: 2560x1440 at scale 1.5 gives 1706x960, and 896 high after the deduction.
  const int width = static_cast<int>(std::floor(monitor->physical_width / monitor->scale));
  const int height = static_cast<int>(std::floor(monitor->physical_height / monitor->scale));
  return WindowSize{width, std::max(0, height - 64)};
}

std::optional<platform::MonitorGeometry> main_window_monitor(platform::AppHandle& app) {
  const auto window = platform::main_window(app);
  if (!window) return std::nullopt;
  return window->monitor();
}

}  // namespace quendari::launch
