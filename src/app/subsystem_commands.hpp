#pragma once
// Every folder's commands and runtime tables, gathered in one place.
#include <vector>

#include "app/command_table.hpp"
#include "platform/app_handle.hpp"
#include "state/command_binding.hpp"

namespace quendari::app {

struct FolderCommands {
  Owner folder;
  std::vector<state::CommandBinding> bindings;
};

// One entry per folder that carries out commands.
std::vector<FolderCommands> folder_commands();

// Registers every folder's runtime table on the application.
void register_subsystem_runtimes(platform::AppHandle& app);

}  // namespace quendari::app
