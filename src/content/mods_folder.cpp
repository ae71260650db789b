/*
 * Checks a name from the mods folder, running the confinement only for names that hold a
 * backslash, colon or NUL.
 */
#include "content/mods_folder.hpp"

#include <string>

#include "state/file_safety.hpp"

namespace quendari::content {

Status check_mods_entry_name(const std::filesystem::path& game_dir, std::string_view name) {
  // The length 3 is needed because the set contains a NUL, at which a plain C string would end.
  if (name.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos) return ok();
  auto confined = state::confine_relative_path(game_dir, "mods/" + std::string(name));
  if (!confined) return fail(std::move(confined.error()));
  return ok();
}

}  // namespace quendari::content
