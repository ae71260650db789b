/*
 * Pairs the name of each import command with the function that handles it, for dropped files and
 * external instances alike, and returns the pairs as one list.
 */
#include "import/commands.hpp"

#include <nlohmann/json.hpp>

#include "import/drop_commands.hpp"
#include "import/external_commands.hpp"

namespace quendari::import {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"drop_discard", drop_discard_command},
      {"drop_inspect", drop_inspect_command},
      {"drop_install_jars", drop_install_jars_command},
      {"drop_install_pack", drop_install_pack_command},
      {"import_external_instances", import_external_instances},
      {"scan_external_instances", scan_external_instances},
  };
}

}  // namespace quendari::import
