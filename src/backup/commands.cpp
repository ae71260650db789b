#include "backup/commands.hpp"

#include <nlohmann/json.hpp>

#include "backup/device_command.hpp"
#include "backup/device_fingerprint.hpp"
#include "backup/worlds_command.hpp"
#include "state/credentials.hpp"

namespace quendari::backup {

std::vector<state::CommandBinding> command_bindings() {
  return {
      // Answered on the calling thread, so the store gets its short bound.
      {"backup_device", backup_device_command([] { return device_fingerprint(); },
                                              [](std::string_view name) {
                                                return state::credential_exists(name, state::credential_wait_at_once);
                                              })},
      {"backup_worlds", backup_worlds},
  };
}

}  // namespace quendari::backup
