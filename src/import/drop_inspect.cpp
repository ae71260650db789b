#include <nlohmann/json.hpp>

#include "import/drop_commands.hpp"
#include "import/drop_inspection.hpp"
#include "worlds/blocking_work.hpp"

namespace quendari::import {

Result<nlohmann::ordered_json> drop_inspect_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto runtime = import_runtime(ctx.app);
  if (!runtime) return fail(runtime.error());
  return worlds::run_blocking<nlohmann::ordered_json>(
      [state = ctx.state, runtime = *runtime, path = args.at("path").get<std::string>()] {
        return inspect_drop(*state, *runtime, path);
      },
      "文件检查中断");
}

}  // namespace quendari::import
