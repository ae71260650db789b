/*
 * Pairs each command name with the function that answers it; a handler left out of this table is
 * not among the bindings the dispatcher gets.
 */
#include "assistant/planner/commands.hpp"

#include <nlohmann/json.hpp>

#include "assistant/planner/ask_command.hpp"
#include "assistant/planner/plan_commands.hpp"

namespace quendari::planner {

std::vector<state::CommandBinding> command_bindings() {
  return {
      {"ask_assistant", ask_assistant_command},
      {"execute_plan", execute_plan_command},
      {"discard_plan", discard_plan_command},
      {"select_plan_instance", select_plan_instance_command},
  };
}

}  // namespace quendari::planner
