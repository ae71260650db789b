#pragma once
// The managed state of software updates: the status the interface sees, the
// record of the update operation in progress, and the launcher's exit state.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::update {

struct UpdateStatus {
  std::string phase = "idle";
  std::string version;
};

// The update operation in progress: a running download or an install.
struct UpdateCancelRecord {
  // Raised to stop a running download.
  runtime::CancelFlag stop = runtime::make_cancel_flag();
  bool installing = false;
  // True for the background preparation of a package (and the install at
  // exit); false for the user's own install command.
  bool background = true;
};

// The exit state of the launcher.
enum ExitState : std::uint8_t {
  kRunning = 0,         // the next exit request starts the exit task
  kExitTaskRunning = 1, // exit requests are held back and ignored
  kExitAllowed = 2,     // the next exit request is let through
};

// The last answer of the update service.
struct UpdateCheckRecord {
  std::string version;
};

struct UpdateRuntime {
  Guarded<UpdateStatus> status;
  Guarded<std::optional<UpdateCheckRecord>> check;
  Guarded<std::optional<UpdateCancelRecord>> cancel;
  // Whether the status was already restored from the update cache.
  Guarded<bool> restored;
  std::atomic<std::uint8_t> exiting{kRunning};
};

inline UpdateStatus idle_update_status() { return UpdateStatus{}; }

}  // namespace quendari::update
