// schematic_delete: removes one plain file of the schematics folder.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "schematics/schematic_commands.hpp"
#include "schematics/schematic_files.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "worlds/management_args.hpp"

namespace quendari::schematics {

Status refuse_while_running(state::AppState& state, std::string_view instance_id) {
  auto running = state::game_running(state, instance_id, "无法读取游戏状态");
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail("请先保存并退出游戏，再导入或删除原理图。");
  return ok();
}

Result<nlohmann::ordered_json> schematic_delete_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = worlds::loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  auto held = st.operation_lock.lock();
  auto instance = state::instance_by_id(st, worlds::text_argument(args, "id"));
  if (!instance) return fail(std::move(instance.error()));
  if (auto refused = refuse_while_running(st, instance->id); !refused) return fail(std::move(refused.error()));
  auto path = check_schematic_path(instance->game_dir, worlds::text_argument(args, "name"));
  if (!path) return fail(std::move(path.error()));
  if (::unlink(path->c_str()) != 0) return fail("无法删除原理图：" + last_system_error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::schematics
