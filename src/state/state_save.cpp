#include <nlohmann/json.hpp>

#include "state/file_safety.hpp"
#include "state/record_writer.hpp"
#include "state/state_commit.hpp"
#include "state/state_file.hpp"
#include "state/state_file_access.hpp"

namespace quendari::state {

Status persist_state(AppState& state) {
  // Held through the write, so that two writes never overlap and the file
  // always matches one state of memory.
  auto config = state.config.lock();
  if (!config) return fail(kConfigLockFailed);
  auto target = state_file_write_target(state.data_dir / "state.json");
  if (!target) return fail(target.error());
  return write_file_atomically(*target, state_file_text(**config));
}

Status save_state(AppState& state, Settings settings) {
  return commit_state(state, [&](Database& copy) {
    // The player name follows the active account, never the settings form.
    settings.player_name = copy.settings.player_name;
    copy.settings = std::move(settings);
    return ok();
  });
}

Result<Instance> instance_by_id(AppState& state, std::string_view id) {
  auto config = state.config.lock();
  if (!config) return fail(kConfigLockFailed);
  for (const auto& instance : (*config)->instances)
    if (instance.id == id) return instance;
  return fail(kInstanceNotFound);
}

Status emit_instances_changed(platform::AppHandle& app) { return app.emit("instances-changed", nullptr); }

}  // namespace quendari::state
