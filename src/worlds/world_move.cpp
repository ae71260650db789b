// move_world: moves a save out of the instance into a folder the user chose,
// by a rename on the same file system, else by a verified copy.
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "state/file_safety.hpp"
#include "worlds/management_args.hpp"
#include "worlds/management_commands.hpp"
#include "worlds/running_games.hpp"
#include "worlds/save_folder.hpp"
#include "worlds/tree_copy.hpp"
#include "worlds/verified_move.hpp"

namespace quendari::worlds {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSameNamedSave = "目标已有同名存档，未覆盖。";

// Component by component, so "World2" does not count as inside "World".
bool lies_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

Result<nlohmann::ordered_json> move_world_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto app_state = loaded_state(ctx);
  if (!app_state) return fail(std::move(app_state.error()));
  state::AppState& st = **app_state;
  const std::string id = text_argument(args, "id");
  const std::string name = text_argument(args, "name");
  const std::string destination = text_argument(args, "destination");

  auto held = st.operation_lock.lock();
  auto save = resolve_save_folder(st, id, name);
  if (!save) return fail(std::move(save.error()));
  auto save_lock = lock_save_outside_game(st, id, *save);
  if (!save_lock) return fail(std::move(save_lock.error()));

  std::error_code ec;
  const fs::path folder = fs::canonical(destination, ec);
  if (ec) return fail("目标文件夹不存在");
  const fs::path source = fs::canonical(*save, ec);
  if (ec) return fail(system_error_text(ec.value()));
  if (lies_within(folder, source)) return fail("目标不能位于此存档内部");

  const fs::path target = folder / name;
  if (name_taken(target)) return fail(kSameNamedSave);
  Q_TRY(relocate(source, target,
                 MoveTexts{".tolvaren-move-", kSameNamedSave, kSaveCopyMismatch, "目标已复制完成，原位置未完全移除："}));
  return nlohmann::ordered_json(state::display_path(target));
}

}  // namespace quendari::worlds
