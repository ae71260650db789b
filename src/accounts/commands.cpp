/*
 * Connects the names of the account commands to the functions that carry them out, and puts the
 * shared state of unfinished sign-ins on the application. The two belong together: begin_login,
 * for one, keeps its pending answer in state it reaches through the application handle, so
 * register_runtime has to run before such a command is called.
 */
#include "accounts/commands.hpp"

#include "accounts/device_login.hpp"
#include "accounts/external_account_commands.hpp"
#include "accounts/external_login.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "accounts/player_account_commands.hpp"
#include "accounts/skin_commands.hpp"

namespace quendari::accounts {

std::vector<state::CommandBinding> command_bindings() {
  // Callers use the text on the left, so a function can be renamed freely, but changing its text
  // breaks them.
  return {
      {"add_offline_account", add_offline_account},
      {"select_player_account", select_player_account},
      {"delete_player_account", delete_player_account},
      {"begin_login", begin_login},
      {"poll_login", poll_login},
      {"sign_out", sign_out},
      {"open_login_page", open_login_page},
      {"external_account_login", external_account_login},
      {"save_external_account", save_external_account},
      {"cancel_external_login", cancel_external_login},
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

void register_runtime(platform::AppHandle& app) {
  app.manage(std::make_shared<DeviceLogin>());
  app.manage(std::make_shared<ExternalLogins>());
}

}  // namespace quendari::accounts
