#pragma once
// Which of the three modes the command line asks for.
namespace quendari::app {

enum class StartMode { ConfigureProvider, LaunchOffline, Normal };

// Only the first argument counts, and only when it equals a switch exactly
// (case-sensitive, whole argument). Bytes that are not UTF-8 never equal one.
StartMode select_start_mode(int argc, char** argv);

}  // namespace quendari::app
