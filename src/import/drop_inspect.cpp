/*
 * Inspects one dropped file inside run_blocking, once the import runtime is at hand.
 */
#include <nlohmann/json.hpp>

#include "import/drop_commands.hpp"
#include "import/drop_inspection.hpp"
#include "worlds/blocking_work.hpp"

namespace quendari::import {

Result<nlohmann::ordered_json> drop_inspect_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto drops = import_runtime(ctx.app);
  if (!drops) return fail(drops.error());
  // The work holds its own copies of the handles and the path, so it refers to neither ctx nor
  // args.
  return worlds::run_blocking<nlohmann::ordered_json>(
      [state = ctx.state, drops = *drops, path = args.at("path").get<std::string>()] {
        return inspect_drop(*state, *drops, path);
      },
      "文件检查中断");
}

}  // namespace quendari::import
