/*
 * Rates the instances as places for a dropped JAR. The list is copied from the config, then each
 * entry is checked against its detected mod context, the process table and the JAR's loaders, and
 * ends up either compatible or with one reason. drop_target_value turns such a rating into a JSON
 * object.
 */
#include "import/drop_targets.hpp"

#include <nlohmann/json.hpp>

#include "install/instance_version.hpp"
#include "install/loader_names.hpp"
#include "state/file_safety.hpp"

namespace quendari::import {

Result<std::vector<DropTarget>> rate_drop_targets(state::AppState& state, const std::vector<std::string>& loaders) {
  // Copied out so that the config lock is released before the loop calls back into the state.
  std::vector<state::Instance> instances;
  {
    auto config = state.config.lock();
    if (!config) return fail("实例列表不可用");
    instances = (*config)->instances;
  }
  std::vector<DropTarget> targets;
  targets.reserve(instances.size());
  for (const auto& instance : instances) {
    DropTarget target{instance.id, instance.name, instance.loader, instance.version, false, {}};
    auto context = install::instance_mod_context(state, instance.id);
    if (context) target.version = context->game_version;
    // A table that cannot be read counts as running.
    auto running = state::game_running(state, instance.id, "");
    const bool busy = !running || *running;
    // The order decides which reason wins: a running game hides a failed detection, but a missing
    // mod loader is reported even while the game runs, since quitting would not help.
    if (!context) {
      target.reason = busy ? kSaveAndQuitFirst : kLoaderMismatch;
    } else if (context->loaders.empty()) {
      target.reason = kNoModLoader;
    } else if (busy) {
      target.reason = kSaveAndQuitFirst;
    } else if (install::mod_loader_accepted(loaders, context->loaders)) {
      target.compatible = true;
    } else {
      target.reason = kLoaderMismatch;
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

nlohmann::ordered_json drop_target_value(const DropTarget& target) {
  return {{"id", target.id},           {"name", target.name},
          {"loader", target.loader},   {"version", target.version},
          {"compatible", target.compatible}, {"reason", target.reason}};
}

}  // namespace quendari::import
