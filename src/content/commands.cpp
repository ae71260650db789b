#include "content/commands.hpp"

#include <nlohmann/json.hpp>

#include "content/instance_mods_command.hpp"
#include "content/jar_icons.hpp"
#include "content/mod_icons.hpp"
#include "content/mod_update_command.hpp"
#include "content/pack_icons.hpp"

namespace quendari::content {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"instance_mods", instance_mods_command},
      {"instance_mod_update", instance_mod_update_command},
      {"instance_mod_icons", instance_mod_icons_command},
      {"pack_icons", pack_icons_command},
      {"mod_icons_cached", mod_icons_cached_command},
      {"mod_icons_refresh", mod_icons_refresh_command},
  };
}

}  // namespace quendari::content
