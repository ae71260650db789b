/*
 * Registers the subsystem runtimes and then the desktop notifier with the app, and passes each
 * page command to the dispatcher in a context made from the app, its AppState and the calling
 * window's label.
 */
#include "app/app_assembly.hpp"

#include "app/subsystem_commands.hpp"
#include "platform/notifier.hpp"

namespace quendari::app {

void register_managed_states(platform::AppHandle& app) {
  register_subsystem_runtimes(app);
  app.manage<platform::Notifier>(platform::make_desktop_notifier());
}

void invoke_command(platform::AppHandle& app, const std::string& command, nlohmann::json args, Reply reply,
                    const std::string& window_label) {
  state::AppContext ctx{app, app.state<state::AppState>(), window_label};
  dispatch_command(ctx, command, std::move(args), std::move(reply));
}

}  // namespace quendari::app
