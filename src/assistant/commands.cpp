#include "assistant/commands.hpp"

#include <nlohmann/json.hpp>

#include "assistant/provider_test_command.hpp"

namespace quendari::assistant {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"provider_test", provider_test_command},
  };
}

}  // namespace quendari::assistant
