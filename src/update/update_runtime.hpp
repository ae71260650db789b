#pragma once
// The managed state of software updates: the status the interface sees, the
// handle of the update operation in progress, the last successful check and
// the launcher's exit state.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/update_check.hpp"
#include "update/update_services.hpp"
#include "update/update_status.hpp"

namespace quendari::update {

// The update operation in progress: a package download or an install.
struct CancelHandle {
  // Raised to stop a running download.
  runtime::CancelFlag stop_sender = runtime::make_cancel_flag();
  // Once the installer runs nothing can be stopped.
  bool installer_started = false;
  // True for a background preparation and the install at exit; false for the
  // user's own install command.
  bool started_in_background = true;
};

// The exit state of the launcher.
enum ExitState : std::uint8_t {
  kRunning = 0,          // the next exit request starts the exit task
  kExitTaskRunning = 1,  // exit requests are held back and ignored
  kExitAllowed = 2,      // the next exit request is let through
};

struct UpdateRuntime {
  Guarded<UpdateStatus> update_status{idle_update_status()};
  Guarded<std::optional<CancelHandle>> cancel_handle;
  // Whether the status was already derived from the update cache.
  Guarded<bool> status_loaded;
  std::atomic<std::uint8_t> exit_state{kRunning};
  // The last successful check.
  Guarded<std::optional<UpdateCheck>> update_check;
  // Set before the first command runs.
  UpdateServices services = default_update_services();
};

}  // namespace quendari::update
