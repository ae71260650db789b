#pragma once
// The few facts a launch takes from the process and the machine, replaceable
// in tests: how the launcher was started, the display, the memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/memory_status.hpp"

namespace quendari::platform {
class AppHandle;
}

namespace quendari::launch {

struct LaunchEnvironment {
  // The launcher process's first argument after the program name, if any.
  std::function<std::optional<std::string>()> first_process_argument;
  std::function<std::optional<std::uint32_t>()> refresh_rate;
  std::function<Result<platform::MemoryStatus>()> memory;

  // The process's own: /proc/self/cmdline, the monitor of the main window, /proc/meminfo.
  static LaunchEnvironment current();
};

// The environment registered on the application, else the process's own.
LaunchEnvironment launch_environment(platform::AppHandle& app);

// A refresh rate outside 10..1000 Hz (or none) counts as 60.
std::uint32_t usable_refresh_rate(std::optional<std::uint32_t> hertz);

}  // namespace quendari::launch
