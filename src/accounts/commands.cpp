#include "accounts/commands.hpp"

#include "accounts/device_login.hpp"
#include "accounts/external_account_commands.hpp"
#include "accounts/external_login.hpp"
#include "accounts/microsoft_login_commands.hpp"
#include "accounts/player_account_commands.hpp"

namespace quendari::accounts {

std::vector<state::CommandBinding> command_bindings() {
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
  };
}

void register_runtime(platform::AppHandle& app) {
  app.manage(std::make_shared<DeviceLogin>());
  app.manage(std::make_shared<ExternalLogins>());
}

}  // namespace quendari::accounts
