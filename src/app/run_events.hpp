#pragma once
// Every request to end the launcher goes through here: closing the window
// becomes an exit request, the first exit request starts the exit task, and
// only the exit task's own final request (or a restart) is let through.
#include <optional>

#include "platform/app_handle.hpp"
#include "platform/run_events.hpp"

namespace quendari::app {

// Holds a window's close back and asks the application to exit with code 0,
// unless an update install must not be interrupted.
void handle_window_event(platform::AppHandle& app, platform::Window& window, platform::WindowEvent& event);

// The run-event handler: runs on the main thread and never waits.
void handle_run_event(platform::AppHandle& app, platform::ExitRequest& request);

}  // namespace quendari::app
