/*
 * Binds the command names the interface calls to their handlers; the names are the contract with
 * the callers, so renaming one here breaks the calls that use it.
 */
#include "assistant/commands.hpp"

#include <nlohmann/json.hpp>

#include "assistant/automation_commands.hpp"
#include "assistant/provider_test_command.hpp"

namespace quendari::assistant {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"provider_test", provider_test_command},
      {"permission_status", permission_status_command},
      {"open_privacy_settings", open_privacy_settings_command},
      {"automation_tree", automation_tree_command},
      {"install_java", install_java_command},
  };
}

}  // namespace quendari::assistant
