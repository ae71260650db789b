#include "app/subsystem_commands.hpp"

#include "accounts/login_runtime.hpp"
#include "app/builtin_commands.hpp"
#include "assistant/assistant_runtime.hpp"
#include "assistant/commands.hpp"
#include "backup/commands.hpp"
#include "install/commands.hpp"
#include "launch/commands.hpp"
#include "launch/launch_runtime.hpp"
#include "multiplayer/commands.hpp"
#include "multiplayer/multiplayer_state.hpp"

namespace quendari::app {

// A new folder's commands: one line here, and its names in the command table.
std::vector<FolderCommands> folder_commands() {
  return {
      {Owner::app, command_bindings()},
      {Owner::install, install::command_bindings()},
      {Owner::launch, launch::command_bindings()},
      {Owner::multiplayer, multiplayer::command_bindings()},
      {Owner::backup, backup::command_bindings()},
      {Owner::assistant, assistant::command_bindings()},
  };
}

// A new folder's runtime table: one line here.
void register_subsystem_runtimes(platform::AppHandle& app) {
  multiplayer::register_runtime(app);
  launch::register_runtime(app);
  accounts::register_runtime(app);
  assistant::register_runtime(app);
}

}  // namespace quendari::app
