/*
 * Imports the chosen candidates one after another inside a job. Each gets a new id, is either
 * copied into a folder of its own or referenced where it stands, and is added to the instance list
 * as the last step. A failure before that step can leave a folder but no entry, and
 * remove_unlisted clears it. The first failure ends the run, while instances already imported
 * stay.
 */
#include "import/external_import.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "import/candidate_copy.hpp"
#include "install/version_resolve.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_commit.hpp"
#include "state/state_file.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

constexpr const char* kReadInstancesFailed = "读取实例失败";

Status cancel_check(const runtime::CancelFlag& cancel) {
  if (runtime::is_cancelled(cancel)) return fail(kImportCancelled);
  return ok();
}

// Compares the canonical paths component by component: the source holds the data folder when all
// its components open the data path. A source /a/b with data in /a/b/c is refused, and so are
// equal paths, but /a/bc with data in /a/b passes. Resolving links first is what makes the
// comparison meaningful; it fails if either folder is missing.
Status refuse_data_folder_inside(const state::AppState& state, const Candidate& c) {
  std::error_code ec;
  const fs::path data = fs::canonical(state.data_dir, ec);
  if (ec) return fail(system_error_text(ec.value()));
  const fs::path source = fs::canonical(fs::path(c.game_dir), ec);
  if (ec) return fail(system_error_text(ec.value()));
  // Copying a folder that holds the launcher's own data would copy the copy.
  if (std::mismatch(source.begin(), source.end(), data.begin(), data.end()).first == source.end()) return fail("来源目录包含启动器数据目录，请选择更具体的实例文件夹。");
  return ok();
}

// The lock ends with this call, before save_instance starts its commit.
Result<std::uint32_t> memory_setting(state::AppState& state) {
  auto config = state.config.lock();
  if (!config) return fail("读取设置失败");
  return (*config)->settings.memory_mb;
}

Status save_instance(state::AppState& state, const state::Instance& instance, ImportMode mode) {
  return state::commit_state(state, [&](state::Database& db) -> Status {
    // Checked inside the commit, on the same list the entry is then added to. Folder and version
    // must both match, so two versions from one folder can be listed. Copies skip this because
    // each has a new folder.
    if (mode == ImportMode::reference) {
      for (const auto& listed : db.instances) {
        if (listed.version == instance.version && state::same_path(listed.game_dir, instance.game_dir)) {
          return fail("这个来源版本已在实例列表中。");
        }
      }
    }
    db.instances.push_back(instance);
    return ok();
  });
}

// Steps 4 to 10 for one candidate; the caller cleans up after a failure.
Status import_one(platform::AppHandle& app, state::AppState& state, const Candidate& c, ImportMode mode,
                  const runtime::CancelFlag& cancel, const std::string& job_id, const std::string& id,
                  const fs::path& instance_dir) {
  state::Instance instance;
  instance.id = id;
  instance.name = c.name;
  instance.version = c.version;
  instance.loader = c.loader;
  if (mode == ImportMode::copy) {
    Q_TRY(refuse_running_source(state, c));
    Q_TRY(copy_candidate(app, state, c, cancel, job_id, instance_dir));
    instance.game_dir = state::display_path(instance_dir);
  } else {
    instance.game_dir = c.root;
  }
  auto memory = memory_setting(state);
  if (!memory) return fail(std::move(memory.error()));
  instance.memory_mb = *memory;
  instance.managed = false;
  instance.created_at = unix_secs_from(state.clock->now());
  instance.auto_tolvaren_game = false;
  return save_instance(state, instance, mode);
}

// Removes a half-made instance folder unless the list already holds it. Only
// a broken list lock is reported: then nothing is removed.
Status remove_unlisted(state::AppState& state, const std::string& id, const fs::path& instance_dir) {
  std::error_code ec;
  // Reference imports normally end here, as they create no folder. symlink_status looks at the
  // entry itself, so a broken link still counts as present.
  if (!fs::exists(fs::symlink_status(instance_dir, ec))) return ok();
  // Held until the function returns, so the id cannot be listed between the check and the removal.
  // Deleting the folder of a listed instance would leave an entry without files.
  auto config = state.config.lock();
  if (!config) return fail(kReadInstancesFailed);
  for (const auto& listed : (*config)->instances) {
    if (listed.id == id) return ok();
  }
  (void)state::remove_tree_no_follow(instance_dir);
  return ok();
}

}  // namespace

Result<std::string> import_external_copy(platform::AppHandle& app, state::AppState& state,
                                         const std::vector<Candidate>& candidates, ImportMode mode,
                                         const runtime::CancelFlag& cancel, const std::string& job_id) {
  state::start_job_step(app, job_id, kStepCheckSources);
  Q_TRY(cancel_check(cancel));
  state::start_job_step(app, job_id, kStepCopyInstances);
  std::size_t imported = 0;
  for (const auto& c : candidates) {
    Q_TRY(cancel_check(cancel));
    // Runs before an id or folder exists, so a failure can return without cleanup.
    auto resolved = install::resolve_version_json(fs::path(c.root), c.version);
    if (!resolved) return fail(std::move(resolved.error()));
    if (mode == ImportMode::copy) Q_TRY(refuse_data_folder_inside(state, c));

    const std::string id = new_uuid_v4();
    const fs::path instance_dir = state.data_dir / "instances" / id;
    auto done = import_one(app, state, c, mode, cancel, job_id, id, instance_dir);
    if (!done) {
      // If the second of three candidates fails, the message counts 1 imported and the third is
      // not tried. A cleanup error is returned in place of that message.
      Q_TRY(remove_unlisted(state, id, instance_dir));
      // The worlds' cancel points word it for an export; what the user asked
      // for here is the flag, whichever point saw it.
      const std::string reason = runtime::is_cancelled(cancel) ? std::string(kImportCancelled) : done.error();
      return fail(fmt::format("{} 已完成导入 {} 个实例；来源文件保留。", reason, imported));
    }
    // Counted only once the entry is saved. The change is announced after each instance, and the
    // result of announcing it does not affect the import.
    ++imported;
    (void)state::emit_instances_changed(app);
  }
  state::start_job_step(app, job_id, kStepRefreshList);
  return fmt::format("已导入 {} 个实例，来源文件保留。", imported);
}

}  // namespace quendari::import
