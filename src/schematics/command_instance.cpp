// The opening every schematic command shares: the state, the instance, and
// for the commands that change the folder the operation lock and the
// running-game refusal.
#include <nlohmann/json.hpp>

#include "schematics/schematic_commands.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "worlds/management_args.hpp"

namespace quendari::schematics {

Result<CommandInstance> command_instance(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = worlds::loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  auto instance = state::instance_by_id(**app_state, worlds::text_argument(args, "id"));
  if (!instance) return fail(std::move(instance.error()));
  return CommandInstance{*app_state, std::move(*instance)};
}

Result<FolderChange> begin_folder_change(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = worlds::loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  FolderChange change{(*app_state)->operation_lock.lock(), {}};
  auto found = command_instance(ctx, args);
  if (!found) return fail(std::move(found.error()));
  auto running = state::game_running(**app_state, found->instance.id, "无法读取游戏状态");
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail("请先保存并退出游戏，再导入或删除原理图。");
  change.instance = std::move(found->instance);
  return change;
}

}  // namespace quendari::schematics
