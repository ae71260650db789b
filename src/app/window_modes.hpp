#pragma once
// The two modes that run the window shell: the normal start and the offline
// launch of one instance.
namespace quendari::app {
// Returns the process exit code.
int run_window_modes(int argc, char** argv);
}  // namespace quendari::app
