#include "app/subsystem_commands.hpp"

#include "accounts/commands.hpp"
#include "app/builtin_commands.hpp"
#include "assistant/assistant_runtime.hpp"
#include "assistant/commands.hpp"
#include "assistant/planner/commands.hpp"
#include "backup/commands.hpp"
#include "content/commands.hpp"
#include "content/modrinth_install.hpp"
#include "import/commands.hpp"
#include "import/import_runtime.hpp"
#include "install/fabric_api_installer.hpp"
#include "install/failure_records_hook.hpp"
#include "install/commands.hpp"
#include "launch/commands.hpp"
#include "launch/failure_record_removal.hpp"
#include "launch/launch_runtime.hpp"
#include "multiplayer/commands.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "schematics/commands.hpp"
#include "themes/commands.hpp"
#include "update/commands.hpp"
#include "update/update_runtime.hpp"
#include "worlds/commands.hpp"

namespace quendari::app {

// A new folder's commands: one line here, and its names in the command table.
std::vector<FolderCommands> folder_commands() {
  return {
      {Owner::app, command_bindings()},
      {Owner::install, install::command_bindings()},
      {Owner::accounts, accounts::command_bindings()},
      {Owner::content, content::command_bindings()},
      {Owner::launch, launch::command_bindings()},
      {Owner::worlds, worlds::command_bindings()},
      {Owner::schematics, schematics::command_bindings()},
      {Owner::import, import::command_bindings()},
      {Owner::multiplayer, multiplayer::command_bindings()},
      {Owner::backup, backup::command_bindings()},
      {Owner::update, update::command_bindings()},
      {Owner::themes, themes::command_bindings()},
      {Owner::assistant, assistant::command_bindings()},
      {Owner::assistant, planner::command_bindings()},
  };
}

// A new folder's runtime table: one line here.
void register_subsystem_runtimes(platform::AppHandle& app) {
  multiplayer::register_runtime(app);
  launch::register_runtime(app);
  accounts::register_runtime(app);
  assistant::register_runtime(app);
  import::register_runtime(app);
  update::register_runtime(app);
  // The update must not start under a room; the rooms sit above the update code.
  if (auto updates = app.state<update::UpdateRuntime>())
    updates->services.multiplayer_active = [&app] {
      auto mp = app.state<multiplayer::Multiplayer>();
      return mp && multiplayer::multiplayer_active(*mp);
    };
  // The companion mod needs Fabric API from the catalogue, which sits above
  // the installation, so the link is made here.
  install::set_fabric_api_installer(
      [](state::AppState& state, std::string_view instance_id, const runtime::CancelFlag& cancel) {
        return content::modrinth_install_project(state, instance_id, "mods", "fabric-api", cancel, "fabric-api");
      });
  // A deleted instance's failure records go with it; they are the launch's.
  install::set_failure_record_remover([runtime = app.state<launch::LaunchRuntime>()](std::string_view instance_id) {
    return runtime ? launch::remove_instance_failures(*runtime, instance_id) : ok();
  });
}

}  // namespace quendari::app
