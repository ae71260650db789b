/*
 * Answers with the listed instances and the ids of running games, read from two tables one after
 * the other. Each lock is released before the next is taken, so a game may start or stop between
 * the two reads.
 */
#include "install/instance_list_command.hpp"

#include <nlohmann/json.hpp>

#include "state/record_writer.hpp"

namespace quendari::install {

std::vector<std::string> running_instance_ids(const std::unordered_map<std::string, state::RunningGame>& processes) {
  std::vector<std::string> ids;
  ids.reserve(processes.size());
  for (const auto& [id, game] : processes) ids.push_back(id);
  return ids;
}

Result<nlohmann::ordered_json> instance_list_command(state::AppContext& ctx, const nlohmann::json&) {
  // Answers built in memory keep their keys sorted.
  nlohmann::json answer = nlohmann::json::object();
  {
    auto config = ctx.state->config.lock();
    // A broken lock fails the whole command; no partial answer is returned.
    if (!config) return fail(kInstancesReadFailed);
    auto instances = nlohmann::json::array();
    for (const auto& instance : (*config)->instances) instances.push_back(state::instance_to_value(instance));
    answer["instances"] = std::move(instances);
  }
  {
    auto processes = ctx.state->processes.lock();
    if (!processes) return fail(kProcessesReadFailed);
    answer["running"] = running_instance_ids(**processes);
  }
  return answer;
}

}  // namespace quendari::install
