/*
 * Ties each backup command name to its handler and supplies the real machine facts that handlers
 * take as injected functions: the fingerprint source and the credential check. backup_worlds is
 * bound without either.
 */
#include "backup/commands.hpp"

#include <nlohmann/json.hpp>

#include "backup/device_command.hpp"
#include "backup/device_fingerprint.hpp"
#include "backup/job_commands.hpp"
#include "backup/worlds_command.hpp"
#include "state/credentials.hpp"

namespace quendari::backup {

std::vector<state::CommandBinding> command_bindings() {
  // A lambda is needed: a default argument is not part of a function's type, so device_fingerprint
  // itself cannot serve as a source without arguments.
  const FingerprintSource machine = [] { return device_fingerprint(); };
  return {
      // Answered on the calling thread, so the store gets its short bound.
      {"backup_device", backup_device_command([] { return device_fingerprint(); },
                                              [](std::string_view name) {
                                                return state::credential_exists(name, state::credential_wait_at_once);
                                              })},
      {"backup_worlds", backup_worlds},
      {"backup_enroll", backup_enroll_command(machine)},
      {"backup_start", backup_start_command(machine)},
      {"backup_restore", backup_restore_command(machine)},
      {"backup_index", backup_index_command(machine)},
      {"backup_delete", backup_delete_command(machine)},
  };
}

}  // namespace quendari::backup
