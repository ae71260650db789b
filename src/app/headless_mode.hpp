#pragma once
// The normal start without a window, serving the command channel over
// loopback HTTP instead: for tests, benchmarks and the browser-driven
// interface tests. Only test-hooks builds ever enter it.
#include <optional>
#include <string>
#include <vector>

namespace quendari::app {

// When QUENDARI_CHANNEL=http asks for it (test-hooks builds; release builds
// never read the variable): assembles the application like the window does,
// serves the channel on QUENDARI_CHANNEL_PORT (absent or 0: a free port) and
// ends the process through the exit path. Answers nothing when not asked for,
// and 101 when start-up fails (the text on standard error).
std::optional<int> run_headless_mode_if_requested(const std::vector<std::string>& args);

}  // namespace quendari::app
