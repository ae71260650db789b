/*
 * Discards the pending drops whose tokens the arguments list and answers null, passing on a
 * failure of either step.
 */
#include <nlohmann/json.hpp>

#include "import/drop_commands.hpp"
#include "import/pending_drops.hpp"

namespace quendari::import {

Result<nlohmann::ordered_json> drop_discard_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto drops = import_runtime(ctx.app);
  if (!drops) return fail(drops.error());
  Q_TRY(discard_pending_drops(**drops, args.at("tokens").get<std::vector<std::string>>()));
  return nullptr;
}

}  // namespace quendari::import
