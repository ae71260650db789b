#pragma once
// The task between the launcher and a running dedicated server: it copies the
// server's output into console.log, says when the server has started, asks it
// to save and stop when the room is stopped, and says when it has exited.
#include <chrono>

#include "platform/runtime/channels.hpp"
#include "platform/server_process.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::multiplayer {

// Anywhere in an output line: the server has finished starting.
inline constexpr const char* kServerStartedMark = "Done (";
inline constexpr const char* kServerStopCommand = "stop\n";

struct ServerConsole {
  platform::ServerProcess process;
  platform::UniqueFd input;   // the server's standard input
  platform::UniqueFd output;  // the server's standard output
  platform::UniqueFd log;     // console.log, opened for appending
  runtime::OneShotReceiver stop;
  runtime::WatchSender ready;     // true at the start line
  runtime::WatchSender finished;  // true once the process has exited
};

// Runs on the calling thread until the process has exited. The stop request
// is looked at every `stop_poll` while the output is being read.
void run_server_console(ServerConsole console,
                        std::chrono::milliseconds stop_poll = std::chrono::milliseconds(100));

// Starts run_server_console on the runtime; nobody joins it.
void start_server_console(ServerConsole console);

}  // namespace quendari::multiplayer
