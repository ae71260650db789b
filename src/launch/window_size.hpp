#pragma once
// The window size a "maximized" launch asks the game for: the monitor that
// holds the launcher's window, in logical pixels, less room for the taskbar.
#include <optional>

#include "platform/app_handle.hpp"

namespace quendari::launch {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

inline constexpr WindowSize kFallbackWindowSize{1280, 736};

WindowSize maximized_window_size(const std::optional<platform::MonitorGeometry>& monitor);

// The monitor of the main window, when there is one.
std::optional<platform::MonitorGeometry> main_window_monitor(platform::AppHandle& app);

}  // namespace quendari::launch
