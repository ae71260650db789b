// delete_world: removes a save for good. Nothing goes to the trash.
#include <string>

#include <nlohmann/json.hpp>

#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "worlds/management_args.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/running_games.hpp"
#include "worlds/save_folder.hpp"

namespace quendari::worlds {

Result<nlohmann::ordered_json> delete_world_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  const std::string id = text_argument(args, "id");
  const std::string name = text_argument(args, "name");

  auto held = st.operation_lock.lock();
  auto instance = state::instance_by_id(st, id);
  if (!instance) return fail(std::move(instance.error()));
  Q_TRY(state::guarded_path_check(instance->game_dir, "saves/" + name));
  auto save = resolve_save_folder(st, id, name);
  if (!save) return fail(std::move(save.error()));
  // The whole tree is walked before the first removal, so a link found deep
  // inside leaves the save complete rather than half deleted.
  Q_TRY(state::check_tree_deletable(*save));
  auto save_lock = lock_save_outside_game(st, id, *save);
  if (!save_lock) return fail(std::move(save_lock.error()));
  if (auto removed = state::remove_tree_no_follow(*save); !removed) {
    return fail("存档未完全删除，请关闭占用文件的程序后重试：" + removed.error());
  }
  return nlohmann::ordered_json("存档已永久删除");
}

}  // namespace quendari::worlds
