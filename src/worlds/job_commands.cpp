/*
 * Lists the export and import commands as pairs of name and handler; a handler without a row here
 * is not part of the returned bindings.
 */
#include "worlds/job_commands.hpp"

#include <nlohmann/json.hpp>

#include "worlds/map_preview.hpp"
#include "worlds/world_export.hpp"
#include "worlds/world_import.hpp"

namespace quendari::worlds {

std::vector<state::CommandBinding> job_command_bindings() {
  return {
      {"world_export_preview", world_export_preview},
      {"world_export_start", world_export_start},
      {"world_import_inspect", world_import_inspect},
      {"world_import_start", world_import_start},
  };
}

}  // namespace quendari::worlds
