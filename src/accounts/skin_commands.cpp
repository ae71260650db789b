/*
 * Pairs the name of each skin command with the handler that answers it. Every call builds a new
 * table. The strings are independent of the function names, so renaming a handler leaves the name
 * that callers use unchanged.
 */
#include "accounts/skin_commands.hpp"

#include <nlohmann/json.hpp>

namespace quendari::accounts {

std::vector<state::CommandBinding> skin_command_bindings() {
  return {
      {"skin_profile", skin_profile},
      {"skin_model", skin_model},
      {"skin_reset", skin_reset},
      {"skin_import", skin_import},
      {"skin_export", skin_export},
      {"skin_library", skin_library},
      {"skin_library_import", skin_library_import},
      {"skin_library_update", skin_library_update},
      {"skin_library_remove", skin_library_remove},
      {"skin_library_apply", skin_library_apply},
      {"skin_library_export", skin_library_export},
      {"skin_download", skin_download},
      {"skin_library_download", skin_library_download},
  };
}

}  // namespace quendari::accounts
