#include "worlds/commands.hpp"

#include <nlohmann/json.hpp>

#include "worlds/export_info.hpp"

namespace quendari::worlds {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"world_export_info", world_export_info},
  };
}

}  // namespace quendari::worlds
