#include "import/import_runtime.hpp"

namespace quendari::import {

void register_runtime(platform::AppHandle& app) { app.manage(std::make_shared<ImportRuntime>()); }

}  // namespace quendari::import
