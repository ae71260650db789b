// schematic_delete: removes one plain file of the schematics folder.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "schematics/schematic_commands.hpp"
#include "schematics/schematic_files.hpp"
#include "worlds/management_args.hpp"

namespace quendari::schematics {

Result<nlohmann::ordered_json> schematic_delete_command(state::AppContext& ctx, const nlohmann::json& args) {
  // The operation lock lives in change until the function returns, so it covers both the path
  // check and the removal.
  auto change = begin_folder_change(ctx, args);
  if (!change) return fail(std::move(change.error()));
  auto path = check_schematic_path(change->instance.game_dir, worlds::text_argument(args, "name"));
  if (!path) return fail(std::move(path.error()));
  // unlink() removes the name itself and does not follow a link in the last component.
  if (::unlink(path->c_str()) != 0) return fail("无法删除原理图：" + last_system_error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace quendari::schematics
