#include "app/app_assembly.hpp"

#include "app/subsystem_commands.hpp"
#include "platform/notifier.hpp"
#include "update/update_hooks.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {

void register_managed_states(platform::AppHandle& app) {
  register_subsystem_runtimes(app);
  app.manage<platform::Notifier>(platform::make_desktop_notifier());
  app.manage<update::UpdateHooks>(update::make_update_hooks());
  auto runtime = std::make_shared<update::UpdateRuntime>();
  if (auto status = runtime->status.lock()) **status = update::idle_update_status();
  app.manage(std::move(runtime));
}

void invoke_command(platform::AppHandle& app, const std::string& command, const nlohmann::json& args, Reply reply) {
  state::AppContext ctx{app, app.state<state::AppState>()};
  dispatch_command(ctx, command, args, std::move(reply));
}

}  // namespace quendari::app
