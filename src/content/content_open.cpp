/*
 * Shows an instance's content in the desktop's file manager: one file when a name is given,
 * otherwise the folder of the kind. Both routes build a path confined to the game folder before
 * anything is opened. A named file has to exist, while a missing folder is created first.
 */
#include "content/content_folder_commands.hpp"

#include <sys/stat.h>

#include <system_error>

#include "content/content_paths.hpp"
#include "core/system_error.hpp"
#include "platform/desktop_open.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

Status open_content(state::AppState& state, std::string_view instance_id, std::string_view kind,
                    const std::optional<std::string>& name) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  const std::filesystem::path game_dir(instance->game_dir);
  if (name) {
    auto path = content_file_path(game_dir, kind, *name);
    if (!path) return fail(std::move(path.error()));
    struct stat own {};
    if (::lstat(path->c_str(), &own) != 0) return fail(kContentGone);
    return platform::reveal_in_explorer(*path);
  }
  auto folder_name = content_folder(kind);
  if (!folder_name) return fail(std::move(folder_name.error()));
  auto folder = state::confine_relative_path(game_dir, *folder_name);
  if (!folder) return fail(std::move(folder.error()));
  std::error_code ec;
  // An existing folder is no error here, and the error_code overload reports failure without
  // throwing.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return platform::reveal_in_explorer(*folder);
}

}  // namespace quendari::content
