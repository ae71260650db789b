/*
 * Turns a missing launcher state into an error result, and lets json exceptions escape for an
 * absent or non-string argument.
 */
#include "worlds/management_args.hpp"

#include <nlohmann/json.hpp>

namespace quendari::worlds {

Result<state::AppState*> loaded_state(state::AppContext& ctx) {
  if (!ctx.state) return fail("启动器尚未完成启动，请稍后重试。");
  return ctx.state.get();
}

std::string text_argument(const nlohmann::json& args, std::string_view key) {
  return args.at(std::string(key)).get<std::string>();
}

}  // namespace quendari::worlds
