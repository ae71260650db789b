#pragma once
// Walking an instance's `mods` folder entry by entry.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quendari::content {

// The confinement of "mods/<name>" inside the game folder for an entry listed
// from the already confined `mods` folder: a direct child with a plain name
// stays inside, so only the characters the confinement refuses in a name are
// left to check (with its own message). Links are the caller's to skip.
Status check_mods_entry_name(const std::filesystem::path& game_dir, std::string_view name);

}  // namespace quendari::content
