/*
 * Switches one mod, shader pack or resource pack on or off. toggle_content takes the operation
 * lock, refuses a running game, checks that the kind is supported and that the file is there, and
 * then hands over to one function per kind. Mods are switched by renaming the file, while packs
 * stay where they are and an option file is updated.
 */
#include "content/content_folder_commands.hpp"

#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "content/active_packs.hpp"
#include "content/content_paths.hpp"
#include "content/content_support.hpp"
#include "content/option_files.hpp"
#include "content/version_names.hpp"
#include "core/system_error.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

constexpr const char* kNameTaken = "同名文件已存在，请先检查文件夹。";

// lstat sees the name itself, so a dangling link also counts as something there.
bool something_at(const std::filesystem::path& path) {
  struct stat own {};
  return ::lstat(path.c_str(), &own) == 0;
}

// The rename never replaces: a file that appears at the target after the
// test above is kept, and the user is asked to look.
Status rename_mod(const state::Instance& instance, const std::filesystem::path& from, std::string_view target_name) {
  auto target = content_file_path(instance.game_dir, "mods", target_name);
  if (!target) return fail(std::move(target.error()));
  if (something_at(*target)) return fail(kNameTaken);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
    return fail(errno == EEXIST ? std::string(kNameTaken) : last_system_error());
  }
  return ok();
}

Status toggle_mod(const state::Instance& instance, const std::filesystem::path& path, std::string_view name, bool on) {
  if (on) {
    if (!name.ends_with(".disabled")) return ok();
    // a.jar.disabled has 14 characters; without the last 9 it is a.jar.
    return rename_mod(instance, path, name.substr(0, name.size() - std::string_view(".disabled").size()));
  }
  if (!name.ends_with(".jar")) return fail("只能停用 JAR 模组");
  return rename_mod(instance, path, std::string(name) + ".disabled");
}

Status toggle_shader(state::AppState& state, const state::Instance& instance, std::string_view name, bool on) {
  auto support = detect_content_support(state, instance);
  if (!support) return fail(std::move(support.error()));
  // The two loaders use different keys, and different values for the off state, so support->iris
  // picks both the entries and the file. With both present Iris wins. Turning on BSL.zip with
  // OptiFine alone sets shaderPack to BSL.zip and shadersModEnabled to true.
  OptionEntries entries;
  if (support->iris) {
    entries = {{"shaderPack", on ? std::string(name) : ""}, {"enableShaders", on ? "true" : "false"}};
  } else {
    entries = {{"shaderPack", on ? std::string(name) : "OFF"}, {"shadersModEnabled", on ? "true" : "false"}};
  }
  return update_key_value_file(state, instance, shader_settings_file(support->iris), entries, '=');
}

Status toggle_resource_pack(state::AppState& state, const state::Instance& instance, std::string_view name, bool on) {
  auto options = read_config_text(instance.game_dir, "options.txt");
  if (!options) return fail(std::move(options.error()));
  auto packs = active_resource_packs(*options);
  // Removed first in either direction, so turning on a listed pack moves it to the end instead of
  // adding it twice. The listing uses the same test, so both agree on what is on.
  std::erase_if(packs, [&](const std::string& entry) { return resource_pack_listed({entry}, name); });
  if (on) {
    auto support = detect_content_support(state, instance);
    if (!support) return fail(std::move(support.error()));
    // Before 1.13 the game names packs by their bare file name.
    const auto minor = dotted_minor_version(support->game_version);
    // 1.12.2 has minor 12 and stores pack.zip; 1.20.1 stores file/pack.zip, as does a version that
    // yields no minor number.
    packs.push_back(minor && *minor < 13 ? std::string(name) : "file/" + std::string(name));
  }
  return update_key_value_file(state, instance, "options.txt", {{"resourcePacks", nlohmann::json(packs).dump()}}, ':');
}

}  // namespace

Status toggle_content(state::AppState& state, std::string_view instance_id, std::string_view kind,
                      std::string_view name, bool on) {
  auto holder = state.operation_lock.lock();
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  Q_TRY(state::ensure_instance_not_running(state, instance->id));
  Q_TRY(require_content_support(state, *instance, kind));
  // Also rejects an unknown kind, which the support check lets through.
  auto path = content_file_path(instance->game_dir, kind, name);
  if (!path) return fail(std::move(path.error()));
  if (!something_at(*path)) return fail(kContentGone);
  if (kind == "mods") return toggle_mod(*instance, *path, name, on);
  if (kind == "shaders") return toggle_shader(state, *instance, name, on);
  if (kind == "resources") return toggle_resource_pack(state, *instance, name, on);
  // Reached by screenshots, which have a folder but no switch.
  return fail("此分类不支持启用或停用");
}

}  // namespace quendari::content
