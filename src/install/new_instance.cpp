/*
 * Creates an instance folder and its record, and takes the folder back if a later step fails. For
 * a saved instance the order is folder, launch script, database commit, then the optional
 * companion mod and the change event. The folder guard is released once the record is committed,
 * or at once for an instance that is not saved.
 */
#include "install/new_instance.hpp"

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "install/companion_mod.hpp"
#include "install/loader_names.hpp"
#include "install/offline_scripts.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_commit.hpp"
#include "state/state_file.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

// Removes the instance folder unless it was there before this installation.
class FolderUndo {
 public:
  // An empty path means there is nothing to remove, which is also the state keep() leaves behind.
  explicit FolderUndo(fs::path folder) : folder_(std::move(folder)) {}
  ~FolderUndo() {
    if (!folder_.empty()) (void)state::remove_tree_no_follow(folder_);
  }
  FolderUndo(const FolderUndo&) = delete;
  FolderUndo& operator=(const FolderUndo&) = delete;
  void keep() { folder_.clear(); }

 private:
  fs::path folder_;
};

}  // namespace

Result<state::Instance> create_instance(platform::AppHandle& app, state::AppState& state, const InstallRequest& request,
                                        const std::string& launch_id, std::size_t total,
                                        const runtime::CancelFlag& cancel) {
  state::Instance instance;
  instance.id = new_uuid_v4();
  const fs::path folder = state.data_dir / "instances" / instance.id;
  std::error_code ec;
  // The parent is made separately so that creating the last folder on its own can tell whether it
  // is new.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return fail(system_error_text(ec.value()));
  // Returns false without an error when the folder already exists; the guard then gets an empty
  // path and leaves that folder alone.
  const bool created = fs::create_directory(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  FolderUndo undo(created ? folder : fs::path());

  instance.name = request.name;
  instance.version = launch_id;
  instance.loader = loader_display_name(request.loader);
  instance.game_dir = state::display_path(folder);
  instance.managed = true;
  {
    // The lock lasts only for this block, just long enough to copy the memory setting.
    auto config = state.config.lock();
    if (!config) return fail(state::kConfigLockFailed);
    instance.memory_mb = (*config)->settings.memory_mb;
  }
  instance.created_at = unix_secs_from(state.clock->now());
  instance.auto_tolvaren_game = request.loader == "fabric" && request.save_instance;
  // The caller gets a filled-in instance and a folder that stays, but no script, database entry or
  // event.
  if (!request.save_instance) {
    undo.keep();
    return instance;
  }

  // The script goes first: a saved and announced instance without its script
  // would tempt the user to retry and get a second instance.
  if (auto script = write_offline_launch_script(state, instance); !script) {
    // The guard covers only the instance folder, so whatever exists at the script path is removed
    // by hand. The result in `ec` is ignored, as the script error is the one to report.
    fs::remove(offline_script_path(state, instance.id), ec);
    return fail(std::move(script.error()));
  }
  auto saved = state::commit_state(state, [&](state::Database& db) {
    db.instances.push_back(instance);
    return ok();
  });
  if (!saved) {
    fs::remove(offline_script_path(state, instance.id), ec);
    return fail(std::move(saved.error()));
  }
  // The database now refers to the folder, so nothing from here on may delete it.
  undo.keep();

  if (instance.auto_tolvaren_game) {
    state::emit_job_progress(app, request.job_id, "安装 Tolvaren_game 联机模组", total, total, false, std::nullopt);
    // A failure here is reported as progress text and does not fail the installation, because the
    // instance is already saved. An empty report stays silent.
    auto report = install_companion_mod(state, instance.id, cancel);
    if (!report) {
      state::emit_job_progress(app, request.job_id, "联机模组未完全安装：" + report.error(), total, total, false,
                               std::nullopt);
    } else if (!report->empty()) {
      state::emit_job_progress(app, request.job_id, *report, total, total, false, std::nullopt);
    }
  }
  (void)state::emit_instances_changed(app);
  return instance;
}

}  // namespace quendari::install
