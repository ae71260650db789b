/*
 * Finds the main window through whichever AppHandle the shell provides.
 */
#include "platform/app_handle.hpp"

namespace quendari::platform {

std::shared_ptr<Window> main_window(AppHandle& app) { return app.window("main"); }

}  // namespace quendari::platform
