#include "import/commands.hpp"

#include <nlohmann/json.hpp>

#include "import/external_commands.hpp"

namespace quendari::import {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"import_external_instances", import_external_instances},
      {"scan_external_instances", scan_external_instances},
  };
}

}  // namespace quendari::import
