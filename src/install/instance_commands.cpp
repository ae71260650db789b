/*
 * Turns JSON command arguments into calls on the instance functions and their results into JSON
 * replies. Each handler first asks for the loaded state, then reads its arguments in a fixed order
 * and stops at the first failure, so the caller sees one rejection text. Commands with nothing to
 * report answer null, and the binding table at the end connects command names to handlers.
 */
#include "install/instance_commands.hpp"

#include <nlohmann/json.hpp>

#include "install/folder_import.hpp"
#include "install/install_command.hpp"
#include "install/instance_archive.hpp"
#include "install/instance_deletion.hpp"
#include "install/instance_settings.hpp"
#include "install/offline_scripts.hpp"
#include "platform/desktop_open.hpp"
#include "state/command_rejections.hpp"
#include "state/record_writer.hpp"
#include "state/state_file.hpp"

namespace quendari::install {

namespace {

// The dispatcher checks argument shapes from the command table; a direct
// caller gets the same rejection texts.
Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  // A missing key and a value of the wrong type give different texts. A null counts as present, so
  // it gets the type message and not the missing-key one.
  auto it = args.find(key);
  if (it == args.end()) return fail(state::missing_key_text(command, key));
  if (!it->is_string()) return fail(state::invalid_args_text(key, command, state::invalid_type_detail(*it, "a string")));
  return it->get<std::string>();
}

Result<state::AppState*> ready(state::AppContext& ctx) {
  // The context may exist before its state does, so every handler must pass this check before it
  // dereferences the state.
  if (!ctx.state) return fail(state::kStateNotReady);
  return ctx.state.get();
}

Result<nlohmann::ordered_json> done(const Status& status) {
  if (!status) return fail(status.error());
  // Success is an explicit JSON null, so a command without a value still has a reply.
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<nlohmann::ordered_json> update_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_arg(args, "update_instance", "id");
  if (!id) return fail(std::move(id.error()));
  auto name = text_arg(args, "update_instance", "name");
  if (!name) return fail(std::move(name.error()));
  auto memory = args.find("memoryMb");
  if (memory == args.end()) return fail(state::missing_key_text("update_instance", "memoryMb"));
  // The value must fit an unsigned 32-bit number, 0 to 4294967295. The integer test comes first,
  // so 1024.5 or a string is refused before it is converted. For -1 the second test holds and the
  // call is rejected; without these limits the conversion below would wrap it to 4294967295.
  if (!memory->is_number_integer() || memory->get<std::int64_t>() < 0 || memory->get<std::int64_t>() > 0xFFFFFFFFll) {
    return fail(state::invalid_args_text("memoryMb", "update_instance", state::invalid_type_detail(*memory, "u32")));
  }
  // The flag is optional: a missing key and an explicit null both leave it empty, which is passed
  // on as distinct from false. Any other value that is not a boolean is rejected.
  std::optional<bool> flag;
  if (auto it = args.find("autoTolvarenGame"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) {
      return fail(state::invalid_args_text("autoTolvarenGame", "update_instance", state::invalid_type_detail(*it, "a boolean")));
    }
    flag = it->get<bool>();
  }
  auto report = update_instance_settings(**state, *id, *name, memory->get<std::uint32_t>(), flag);
  if (!report) return fail(std::move(report.error()));
  // A successful update answers with the report text itself, which may be empty, and not with
  // null.
  return nlohmann::ordered_json(*report);
}

Result<nlohmann::ordered_json> archive_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_arg(args, "archive_instance", "id");
  if (!id) return fail(std::move(id.error()));
  // The state is passed by reference and stays owned by the context; the handler only borrows it
  // for the call.
  return done(archive_instance(**state, *id));
}

Result<nlohmann::ordered_json> restore_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_arg(args, "restore_instance", "id");
  if (!id) return fail(std::move(id.error()));
  return done(restore_instance(**state, *id));
}

Result<nlohmann::ordered_json> open_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_arg(args, "open_instance", "id");
  if (!id) return fail(std::move(id.error()));
  // The folder comes from the stored record and not from the caller, so an unknown id fails before
  // anything is opened.
  auto instance = state::instance_by_id(**state, *id);
  if (!instance) return fail(std::move(instance.error()));
  return done(platform::reveal_in_explorer(instance->game_dir));
}

Result<nlohmann::ordered_json> scan_import_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto path = text_arg(args, "scan_import", "path");
  if (!path) return fail(std::move(path.error()));
  // Scanning needs no state, yet the command is still refused until the state is ready, like its
  // neighbours.
  auto scan = scan_import(*path);
  if (!scan) return fail(std::move(scan.error()));
  return nlohmann::ordered_json(import_scan_to_value(*scan));
}

Result<nlohmann::ordered_json> import_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto path = text_arg(args, "import_instance", "path");
  if (!path) return fail(std::move(path.error()));
  auto version = text_arg(args, "import_instance", "version");
  if (!version) return fail(std::move(version.error()));
  auto name = text_arg(args, "import_instance", "name");
  if (!name) return fail(std::move(name.error()));
  // The version is one the user picked, normally from the list that scan_import returned for the
  // same path.
  auto instance = register_imported_instance(**state, *path, *version, *name);
  if (!instance) return fail(std::move(instance.error()));
  return state::instance_reply_value(*instance);
}

Result<nlohmann::ordered_json> offline_launcher_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_arg(args, "offline_launcher", "id");
  if (!id) return fail(std::move(id.error()));
  auto instance = state::instance_by_id(**state, *id);
  if (!instance) return fail(std::move(instance.error()));
  // The script is written before its folder is shown, so the folder exists by then and holds a
  // current script. If opening the folder fails, the command fails although the script stays on
  // disk.
  Q_TRY(write_offline_launch_script(**state, *instance));
  const auto script = offline_script_path(**state, instance->id);
  Q_TRY(platform::reveal_in_explorer(script.parent_path()));
  // The reply is the path of the script itself, while the folder that was opened is its parent.
  return nlohmann::ordered_json(script.string());
}

Result<nlohmann::ordered_json> delete_instance_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready(ctx);
  if (!state) return fail(std::move(state.error()));
  auto id = text_arg(args, "delete_instance", "id");
  if (!id) return fail(std::move(id.error()));
  // The path the user confirmed is passed on unchanged; delete_instance compares it with the
  // instance's current path and refuses when they differ.
  auto confirmation = text_arg(args, "delete_instance", "confirmationPath");
  if (!confirmation) return fail(std::move(confirmation.error()));
  return done(delete_instance(**state, *id, *confirmation));
}

// The names here are the ones the handlers repeat in their rejection texts, so a renamed command
// must be changed in both places. install_instance is the one binding whose handler is defined
// outside this group.
std::vector<state::CommandBinding> instance_command_bindings() {
  return {
      {"update_instance", update_instance_command},   {"archive_instance", archive_instance_command},
      {"restore_instance", restore_instance_command}, {"open_instance", open_instance_command},
      {"scan_import", scan_import_command},           {"import_instance", import_instance_command},
      {"offline_launcher", offline_launcher_command}, {"delete_instance", delete_instance_command},
      {"install_instance", install_instance_command},
  };
}

}  // namespace quendari::install
