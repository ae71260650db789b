/*
 * Gathers one JSON snapshot of the launcher's instances, worlds, themes, files, Java folders and
 * memory. build_launcher_context copies the database under the configuration lock, lets go of it,
 * and hands the copy to launcher_context_of, so the folder walks that follow do not hold up other
 * users of the configuration. A theme library or file list that cannot be read becomes null in the
 * result, which leaves the failed lock as the one error returned.
 */
#include "assistant/planner/launcher_context.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <array>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/memory_document.hpp"
#include "assistant/data_folder_view.hpp"
#include "core/utf8.hpp"
#include "install/java_discovery.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "themes/theme_library.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 4> kBuiltinThemeIds = {"ore", "deep", "moss", "amethyst"};

// lstat does not follow links, so a link counts as neither a directory nor a regular file here. A
// path that cannot be examined gives false too.
bool is_kind(const fs::path& path, mode_t kind) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The library as the page reads it; null when it cannot be read.
nlohmann::json theme_library_document(const fs::path& data_dir) {
  auto library = themes::load_theme_library(data_dir);
  if (!library) return nullptr;
  return nlohmann::json{{"selected", library->selected}, {"themes", library->themes}};
}

}  // namespace

std::vector<std::string> list_world_folders(const fs::path& game_dir) {
  std::vector<std::string> names;
  const fs::path saves = game_dir / "saves";
  DIR* dir = ::opendir(saves.c_str());
  if (!dir) return names;
  // The cap counts accepted worlds, not entries read, so stray files and links do not use it up.
  while (names.size() < kMaxWorldsPerInstance) {
    const dirent* entry = ::readdir(dir);
    // readdir answers null both at the end and on an error; a read error midway therefore keeps
    // the names found so far.
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path world = saves / entry->d_name;
    // A linked world or a linked level.dat could lead anywhere: neither counts.
    if (is_kind(world, S_IFDIR) && is_kind(world / "level.dat", S_IFREG)) names.push_back(utf8_lossy(name));
  }
  ::closedir(dir);
  return names;
}

nlohmann::json launcher_context_of(const state::AppState& state, const state::Database& database) {
  nlohmann::json instances = nlohmann::json::array();
  for (const auto& instance : database.instances) {
    instances.push_back({{"id", instance.id},
                         {"loader", instance.loader},
                         {"memory_mb", instance.memory_mb},
                         {"name", instance.name},
                         {"version", instance.version}});
  }
  nlohmann::json themes = theme_library_document(state.data_dir);
  // Every instance gets an entry, with an empty list when it has no worlds.
  nlohmann::json worlds = nlohmann::json::array();
  for (const auto& instance : database.instances)
    worlds.push_back({{"instance", instance.id}, {"worlds", list_world_folders(instance.game_dir)}});

  nlohmann::json java_roots = nlohmann::json::array();
  for (const auto& root : install::launcher_data_roots(state.data_dir))
    java_roots.push_back(state::display_path(root / "runtimes"));

  auto files = assistant::list_files(state.data_dir);
  // The file list is wrapped in an explicit JSON null when missing, so that both branches have one
  // type.
  return nlohmann::json{
      {"application_root", state::display_path(state.data_dir)},
      {"builtin_theme_ids", kBuiltinThemeIds},
      {"files", files ? *files : nlohmann::json(nullptr)},
      {"instances", std::move(instances)},
      {"managed_java_roots", std::move(java_roots)},
      {"memory", ai_chat::memory_document()},
      {"platform", "linux"},
      {"themes", std::move(themes)},
      {"worlds", std::move(worlds)},
  };
}

Result<nlohmann::json> build_launcher_context(state::AppState& state) {
  state::Database copy;
  {
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    copy = **config;
  }
  return launcher_context_of(state, copy);
}

}  // namespace quendari::planner
