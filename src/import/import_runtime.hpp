#pragma once
// The import subsystem's runtime tables, registered on the application at
// start-up: the candidates of recent scans, the files dropped and inspected,
// waiting to be installed.
#include <memory>
#include <string>
#include <unordered_map>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "import/dropped_file.hpp"
#include "import/scan_store.hpp"
#include "platform/app_handle.hpp"

namespace quendari::import {

struct ImportRuntime {
  ScanStore scan_store;
  Guarded<std::unordered_map<std::string, DroppedFile>> pending_drops;  // by token
};

void register_runtime(platform::AppHandle& app);

// The registered table, or "导入记录不可用" when start-up has not made it.
Result<std::shared_ptr<ImportRuntime>> import_runtime(platform::AppHandle& app);

}  // namespace quendari::import
