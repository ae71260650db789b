/*
 * Builds a new instance from a parsed MRPACK manifest in two stages. install_version first sets up
 * the game and loader without listing the instance; fill_and_save then downloads the pack's files,
 * applies the overrides, flushes, and saves the instance last. A failure in the second stage
 * removes the instance's game folder, so a half-filled instance does not reach the list.
 */
#include <fmt/format.h>

#include "import/dropped_file_copy.hpp"
#include "import/file_system_flush.hpp"
#include "import/modpack_install.hpp"
#include "import/modpack_install_paths.hpp"
#include "import/pack_files_download.hpp"
#include "import/pack_overrides.hpp"
#include "install/install_version.hpp"
#include "install/offline_scripts.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// Steps 3 to 8, once the instance folder exists.
Status fill_and_save(platform::AppHandle& app, state::AppState& state, const std::string& job_id,
                     const PackManifest& manifest, const fs::path& archive, const state::Instance& instance,
                     const runtime::CancelFlag& cancel) {
  const fs::path game_dir = instance.game_dir;
  state::start_job_step(app, job_id, kStepPackFiles);
  // A failure here or in a later step returns to install_mrpack, which removes game_dir.
  Q_TRY(download_pack_files(app, state, manifest.files, game_dir, job_id, cancel));
  state::start_job_step(app, job_id, kStepApplyPack);
  Q_TRY(runtime::run_blocking<void>(
      [archive, game_dir, cancel] { return extract_modpack_overrides(archive, game_dir, true, cancel); },
      "整合包解压中断"));
  // The last point in this function where a cancel counts: the flush, the scripts and the save are
  // not given the flag.
  if (runtime::is_cancelled(cancel)) return fail(kPackInstallCancelled);
  // The pack's files were written without a flush each; they are all on disk
  // before the instance is listed.
  Q_TRY(flush_file_system(game_dir));
  state::start_job_step(app, job_id, install::kStepSave);
  // Written before the save, so an instance whose scripts could not be written is not listed.
  Q_TRY(install::write_offline_launch_script(state, instance));
  // Nothing after this can fail the function, as the result of the change notice is dropped. Once
  // the instance is saved, its folder is therefore no longer removed.
  Q_TRY(save_new_instance(state, instance));
  (void)state::emit_instances_changed(app);
  return ok();
}

}  // namespace

Result<state::Instance> install_mrpack(platform::AppHandle& app, state::AppState& state, const std::string& job_id,
                                       const PackManifest& manifest, const fs::path& archive,
                                       const runtime::CancelFlag& cancel) {
  install::InstallRequest request;
  request.name = manifest.name;
  request.version = manifest.game_version;
  request.loader = manifest.loader;
  request.loader_version = manifest.loader_version;
  request.job_id = job_id;
  // Leaves the listing to save_new_instance, which runs when the pack's files are in place.
  request.save_instance = false;
  auto instance = install::install_version(app, state, request, cancel);
  // Without an instance there is no folder known here to remove.
  if (!instance) return fail(std::move(instance.error()));
  // From here on a failure takes the new folder with it; the shared version
  // store keeps what was installed.
  auto filled = fill_and_save(app, state, job_id, manifest, archive, *instance, cancel);
  if (!filled) {
    (void)state::remove_tree_no_follow(instance->game_dir);
    return fail(std::move(filled.error()));
  }
  return instance;
}

}  // namespace quendari::import
