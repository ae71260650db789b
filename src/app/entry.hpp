#pragma once

namespace quendari::app {
// Chooses the mode from the first argument and runs it; returns the exit code.
int run_entry_point(int argc, char** argv);
}  // namespace quendari::app
