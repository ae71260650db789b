#pragma once
// The import subsystem's runtime tables, registered on the application at
// start-up: the candidates of recent scans.
#include <memory>

#include "import/scan_store.hpp"
#include "platform/app_handle.hpp"

namespace quendari::import {

struct ImportRuntime {
  ScanStore scan_store;
};

void register_runtime(platform::AppHandle& app);

}  // namespace quendari::import
