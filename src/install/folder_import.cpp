/*
 * Finds the versions in an existing game folder and registers a chosen one as an instance.
 * Scanning and registering are independent calls that share the step of making the path canonical,
 * so spellings such as a trailing slash lead to the same folder. A scan changes nothing;
 * registering checks the name, the folder and the version before it commits the new instance to
 * the saved state.
 */
#include "install/folder_import.hpp"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "install/instance_name.hpp"
#include "install/loader_names.hpp"
#include "install/version_files.hpp"
#include "install/version_resolve.hpp"
#include "state/file_safety.hpp"
#include "state/state_commit.hpp"
#include "state/state_file.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

// Resolves links and relative parts, and fails if the folder does not exist.
Result<fs::path> canonical_folder(std::string_view path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return fail(system_error_text(ec.value()));
  return canonical;
}

bool offers_version(const fs::path& folder, const std::string& name) {
  auto file = version_file_path(folder, name, "json");
  // A name that is refused, or that has no usable record, is simply not offered.
  if (!file) return false;
  std::error_code ec;
  return fs::is_regular_file(*file, ec);
}

}  // namespace

Result<ImportScan> scan_import(std::string_view path) {
  auto folder = canonical_folder(path);
  if (!folder) return fail("无法读取文件夹，请检查权限。");
  const fs::path versions = *folder / "versions";
  std::error_code ec;
  if (!fs::is_directory(versions, ec)) return fail("请选择含 versions 文件夹的 .minecraft 目录。");
  fs::directory_iterator it(versions, ec);
  if (ec) return fail(system_error_text(ec.value()));
  ImportScan scan{folder->string(), {}};
  std::size_t examined = 0;
  // The limit counts the entries looked at, not the versions found. In a folder with 1200 entries
  // the last 200 are skipped, and directory order decides which those are.
  for (; it != fs::directory_iterator() && examined < kImportScanEntryLimit; it.increment(ec)) {
    if (ec) break;
    ++examined;
    std::string name = utf8_lossy(it->path().filename().string());
    if (offers_version(*folder, name)) scan.versions.push_back(std::move(name));
  }
  // Directory order is arbitrary, so sorting gives a stable list.
  std::sort(scan.versions.begin(), scan.versions.end());
  return scan;
}

nlohmann::json import_scan_to_value(const ImportScan& scan) {
  return nlohmann::json{{"path", scan.path}, {"versions", scan.versions}};
}

Result<state::Instance> register_imported_instance(state::AppState& state, std::string_view path,
                                                   std::string_view version, std::string_view name) {
  Q_TRY(validate_instance_name(name));
  auto folder = canonical_folder(path);
  if (!folder) return fail(std::move(folder.error()));
  // Resolving first keeps a version whose record cannot be resolved out of the instance list.
  auto resolved = resolve_version_json(*folder, version);
  if (!resolved) return fail(std::move(resolved.error()));

  state::Instance instance;
  instance.id = new_uuid_v4();
  instance.name = std::string(name);
  instance.version = std::string(version);
  instance.loader = detect_loader_from_libraries(resolved->json);
  instance.game_dir = state::display_path(*folder);
  instance.managed = false;
  instance.created_at = unix_secs_now();
  instance.auto_tolvaren_game = false;
  // The duplicate check, the memory read and the append happen on one copy
  // under one lock, so two imports of one version cannot both pass.
  Q_TRY(state::commit_state(state, [&](state::Database& db) -> Status {
    for (const auto& listed : db.instances) {
      // Both parts must match, so two versions of one folder can be listed side by side.
      if (listed.version == version && state::same_path(listed.game_dir, *folder)) {
        return fail("这个版本已在实例列表中。");
      }
    }
    // The lambda changes the outer instance, so the returned value carries the same memory setting
    // as the saved one.
    instance.memory_mb = db.settings.memory_mb;
    db.instances.push_back(instance);
    return ok();
  }));
  return instance;
}

}  // namespace quendari::install
