#include "install/commands.hpp"

#include <memory>

#include <nlohmann/json.hpp>

#include "install/java_list_command.hpp"

namespace quendari::install {

std::vector<state::CommandBinding> command_bindings() {
  return {{"list_java_installations", list_java_installations_command}};
}

}  // namespace quendari::install
