/*
 * Finds a save's folder from its instance and name, and reads shared facts from its level data.
 * The name is checked before it becomes part of a path, and both the folder and its level.dat go
 * through confine_relative_path.
 */
#include "worlds/save_folder.hpp"

#include <system_error>

#include "state/app_state.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::worlds {
namespace fs = std::filesystem;

Result<fs::path> resolve_save_folder(state::AppState& state, std::string_view instance_id, std::string_view name) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
    return fail(kInvalidSaveName);
  }
  auto save_dir = state::confine_relative_path(instance->game_dir, "saves/" + std::string(name));
  if (!save_dir) return fail(std::move(save_dir.error()));
  std::error_code ec;
  // With the error code overload, a path that cannot be examined also counts as not a save instead
  // of throwing.
  if (!fs::is_directory(*save_dir, ec)) return fail(kNotJavaSave);
  auto level_dat = state::confine_relative_path(*save_dir, "level.dat");
  if (!level_dat) return fail(std::move(level_dat.error()));
  if (!fs::is_regular_file(*level_dat, ec)) return fail(kNotJavaSave);
  return *save_dir;
}

// The result refers into `root`, which must outlive it.
const formats::NbtValue& level_data_compound(const formats::NbtValue& root) {
  const auto* data = formats::nbt_get(root, "Data");
  return data != nullptr ? *data : root;
}

// Either key is enough: allowCommands 0 with allow_commands 1 still gives true. Other types and
// values do not count.
bool world_allows_commands(const formats::NbtValue& data) {
  for (const char* key : {"allowCommands", "allow_commands"}) {
    const auto* entry = formats::nbt_get(data, key);
    if (entry != nullptr && entry->get_if<std::int8_t>() != nullptr && *entry->get_if<std::int8_t>() == 1) return true;
  }
  return false;
}

}  // namespace quendari::worlds
