/*
 * Answers the content-folder commands by reading their JSON arguments and calling the functions
 * that do the work, and lists these handlers with the video ones for the dispatcher. Each handler
 * here first refuses when ctx.state is unset, then reads its arguments in a fixed order through
 * Args and Q_ARG, so the first bad argument decides the error. Commands without a result answer
 * JSON null.
 */
#include "content/option_commands.hpp"

#include <nlohmann/json.hpp>

#include "content/content_folder_commands.hpp"
#include "content/content_import.hpp"
#include "content/video_commands.hpp"
#include "state/command_rejections.hpp"

namespace quendari::content {

namespace {

using nlohmann::json;

// The handlers read their arguments again (the dispatcher checked the shapes)
// so that a direct call gets the same rejection texts.
struct Args {
  // Both members only refer to the caller's data, so an Args must not outlive the call; command is
  // the name quoted in the rejection texts.
  std::string_view command;
  const json& args;

  Result<std::string> text(const char* key) const {
    // find gives end() for JSON that is not an object, so such arguments are reported as a missing
    // key.
    auto it = args.find(key);
    if (it == args.end()) return fail(state::missing_key_text(command, key));
    if (!it->is_string()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(*it, "a string")));
    return it->get<std::string>();
  }
  Result<std::optional<std::string>> optional_text(const char* key) const {
    auto it = args.find(key);
    // Absent and null both mean no value; a present value of another type still gets the rejection
    // of text().
    if (it == args.end() || it->is_null()) return std::optional<std::string>();
    return text(key);
  }
  Result<bool> flag(const char* key) const {
    auto it = args.find(key);
    if (it == args.end()) return fail(state::missing_key_text(command, key));
    if (!it->is_boolean()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(*it, "a boolean")));
    return it->get<bool>();
  }
  Result<std::vector<std::string>> texts(const char* key) const {
    auto it = args.find(key);
    if (it == args.end()) return fail(state::missing_key_text(command, key));
    if (!it->is_array()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(*it, "a sequence")));
    std::vector<std::string> out;
    for (const auto& item : *it) {
      // One element of the wrong type refuses the whole list, and the detail describes that
      // element. An empty array passes as an empty list.
      if (!item.is_string()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(item, "a string")));
      out.push_back(item.get<std::string>());
    }
    return out;
  }
};

// Declares var as a reference to the value inside var_arg, or returns the error from the
// surrounding function. It expands to several statements, so it cannot be the lone body of an if.
#define Q_ARG(var, expr)                              \
  auto var##_arg = (expr);                            \
  if (!var##_arg) return fail(std::move(var##_arg.error())); \
  auto& var = *var##_arg

}  // namespace

Result<nlohmann::ordered_json> instance_content_command(state::AppContext& ctx, const json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  Args a{"instance_content", args};
  Q_ARG(id, a.text("id"));
  Q_ARG(kind, a.text("kind"));
  return list_instance_content(*ctx.state, id, kind);
}

Result<nlohmann::ordered_json> content_open_command(state::AppContext& ctx, const json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  Args a{"content_open", args};
  Q_ARG(id, a.text("id"));
  Q_ARG(kind, a.text("kind"));
  Q_ARG(name, a.optional_text("name"));
  Q_TRY(open_content(*ctx.state, id, kind, name));
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> content_import_command(state::AppContext& ctx, const json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  Args a{"content_import", args};
  Q_ARG(id, a.text("id"));
  Q_ARG(kind, a.text("kind"));
  Q_ARG(paths, a.texts("paths"));
  // The lock is taken once the arguments are read, so a malformed call does not wait for it;
  // holder stays in scope until the answer is built.
  auto holder = ctx.state->operation_lock.lock();
  auto count = import_content_files(*ctx.state, id, kind, paths);
  if (!count) return fail(std::move(count.error()));
  return nlohmann::ordered_json(*count);
}

Result<nlohmann::ordered_json> content_toggle_command(state::AppContext& ctx, const json& args) {
  if (!ctx.state) return fail(state::kStateNotReady);
  Args a{"content_toggle", args};
  Q_ARG(id, a.text("id"));
  Q_ARG(kind, a.text("kind"));
  Q_ARG(name, a.text("name"));
  Q_ARG(on, a.flag("on"));
  Q_TRY(toggle_content(*ctx.state, id, kind, name, on));
  return nlohmann::ordered_json(nullptr);
}

std::vector<state::CommandBinding> option_command_bindings() {
  // The names must equal those given to Args in the handlers, or rejections would name another
  // command.
  return {
      {"video_presets", video_presets_command},
      {"video_save_settings", video_save_settings_command},
      {"instance_content", instance_content_command},
      {"content_open", content_open_command},
      {"content_import", content_import_command},
      {"content_toggle", content_toggle_command},
  };
}

}  // namespace quendari::content
