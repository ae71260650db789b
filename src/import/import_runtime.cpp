/*
 * Puts one shared ImportRuntime into the application's managed state and hands it out again,
 * turning an absent one into a failure the caller can return.
 */
#include "import/import_runtime.hpp"

#include "import/pending_drops.hpp"

namespace quendari::import {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<ImportRuntime>()); }

Result<std::shared_ptr<ImportRuntime>> import_runtime(platform::AppHandle& app) {
  auto runtime = app.state<ImportRuntime>();
  if (!runtime) return fail(kPendingDropsUnavailable);
  return runtime;
}

}  // namespace quendari::import
