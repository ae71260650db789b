/*
 * Gathers the command bindings of the content code into one list: those named here first, then the
 * option and catalogue lists, which are built by their own functions.
 */
#include "content/commands.hpp"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "content/catalog_commands.hpp"
#include "content/instance_mods_command.hpp"
#include "content/jar_icons.hpp"
#include "content/mod_icons.hpp"
#include "content/mod_update_command.hpp"
#include "content/option_commands.hpp"
#include "content/pack_icons.hpp"

namespace quendari::content {

std::vector<state::CommandBinding> command_bindings() {
  std::vector<state::CommandBinding> bindings{
      {"instance_mods", instance_mods_command},
      {"instance_mod_update", instance_mod_update_command},
      {"instance_mod_icons", instance_mod_icons_command},
      {"pack_icons", pack_icons_command},
      {"mod_icons_cached", mod_icons_cached_command},
      {"mod_icons_refresh", mod_icons_refresh_command},
  };
  // Both lists are appended as they come; a name that occurs twice would stay in twice, as nothing
  // here checks for it.
  std::ranges::move(option_command_bindings(), std::back_inserter(bindings));
  std::ranges::move(catalog_command_bindings(), std::back_inserter(bindings));
  return bindings;
}

}  // namespace quendari::content
