/*
 * Copies the instance list, gathers the entry names of each saves folder, and keeps those that
 * check_backup_world accepts. Only a failure to lock the config fails the command; without any
 * world the answer is an empty array.
 */
#include "backup/worlds_command.hpp"

#include <nlohmann/json.hpp>

#include "backup/world_collection.hpp"
#include "core/utf8.hpp"
#include "state/folder_entries.hpp"
#include "state/state_file.hpp"

namespace quendari::backup {

Result<nlohmann::ordered_json> backup_worlds(state::AppContext& ctx, const nlohmann::json&) {
  std::vector<state::Instance> instances;
  {
    auto config = ctx.state->config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    // Copied so that the slow disk work below runs after the lock is released.
    instances = (**config).instances;
  }
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& instance : instances) {
    std::vector<std::string> names;
    // A folder that cannot be read contributes nothing.
    (void)state::for_each_folder_entry(std::filesystem::path(instance.game_dir) / "saves", kBackupWorldsPerInstance,
                                       [&](int, std::string_view name) -> Status {
                                         // JSON text must be valid UTF-8, so bad bytes are
                                         // replaced.
                                         names.push_back(utf8_lossy(name));
                                         return ok();
                                       });
    for (const auto& name : names) {
      // The reason for a refusal is dropped, as saves may hold other things than worlds.
      if (!check_backup_world(*ctx.state, instance.id, name)) continue;
      nlohmann::ordered_json entry;
      entry["instance"] = instance.name;
      entry["instance_id"] = instance.id;
      entry["world"] = name;
      answer.push_back(std::move(entry));
    }
  }
  return answer;
}

}  // namespace quendari::backup
