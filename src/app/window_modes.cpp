#include "app/window_modes.hpp"

#include <cstdio>

#include "app/start_mode.hpp"

namespace quendari::app {

int run_window_modes(int argc, char** argv) {
  // The window shell is not part of this build yet.
  if (select_start_mode(argc, argv) == StartMode::LaunchOffline)
    std::fputs("Quendari：离线启动模式尚未提供（not yet available）\n", stderr);
  else
    std::fputs("Quendari：窗口模式尚未提供（not yet available）\n", stderr);
  return 1;
}

}  // namespace quendari::app
