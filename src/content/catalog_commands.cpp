/*
 * Builds the list that ties each catalogue command name to the handler serving it. It runs no
 * handler and keeps no state; a new catalogue handler can be reached through this list only once
 * it has a row here.
 */
#include "content/catalog_commands.hpp"

#include <nlohmann/json.hpp>

#include "content/catalog_install.hpp"
#include "content/catalog_inventory.hpp"
#include "content/catalog_search.hpp"
#include "content/quick_modrinth_commands.hpp"

namespace quendari::content {

std::vector<state::CommandBinding> catalog_command_bindings() {
  return {
      {"mod_catalog_search", mod_catalog_search_command},
      {"mod_catalog_install", mod_catalog_install_command},
      {"mod_catalog_inventory", mod_catalog_inventory_command},
      {"content_catalog_inventory", content_catalog_inventory_command},
      {"modrinth_search", modrinth_search_command},
      {"modrinth_install", modrinth_install_command},
  };
}

}  // namespace quendari::content
