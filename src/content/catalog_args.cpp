/*
 * Fetches single arguments from a command's JSON and turns a missing or mistyped one into the
 * matching refusal text. Both readers share one lookup and differ in what they do with absence and
 * null.
 */
#include "content/catalog_args.hpp"

#include <nlohmann/json.hpp>

#include "state/command_rejections.hpp"

namespace quendari::content {

namespace {

const nlohmann::json* find_argument(const nlohmann::json& args, std::string_view key) {
  // Arguments that are not an object count as having no keys, so a required text is then reported
  // as missing. The returned pointer points into `args` and lives no longer than it does.
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> text_argument(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json* value = find_argument(args, key);
  if (!value) return fail(state::missing_key_text(command, key));
  if (!value->is_string()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(*value, "a string")));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text_argument(const nlohmann::json& args, std::string_view command,
                                                          std::string_view key) {
  const nlohmann::json* value = find_argument(args, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

Result<state::AppState*> ready_state(state::AppContext& ctx) {
  if (!ctx.state) return fail(state::kStateNotReady);
  // The pointer is borrowed: `ctx.state` keeps ownership, so work that outlives the call must copy
  // the shared pointer instead.
  return ctx.state.get();
}

}  // namespace quendari::content
