/*
 * Carries a dropped pack from its record to a finished instance, inside a work folder of its own.
 * install_modpack makes the folder; install_in copies the drop into it, downloads the real archive
 * when the drop is a link, and reads the index. Whether there is an index picks install_mrpack or
 * install_instance_zip. The outcome comes back to install_modpack, which removes the work folder
 * after success and failure alike.
 */
#include "import/modpack_install.hpp"

#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/modpack_install_paths.hpp"
#include "import/pack_link_download.hpp"
#include "install/install_version.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_commit.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// The archive read far enough to choose the path: its checked index, or
// nothing for a complete-instance ZIP. The archive is closed again here.
Result<std::optional<PackManifest>> read_pack_index(const fs::path& archive_path) {
  auto archive = formats::open_zip_archive(archive_path);
  if (!archive) return fail(std::move(archive.error()));
  auto index = read_mrpack_index(*archive);
  if (!index) return fail(std::move(index.error()));
  // A missing index is a success holding an empty optional, which keeps it apart from an index
  // that cannot be read or parsed.
  if (!*index) return std::optional<PackManifest>();
  auto manifest = parse_mrpack_index(**index);
  if (!manifest) return fail(std::move(manifest.error()));
  return std::optional<PackManifest>(std::move(*manifest));
}

Result<state::Instance> install_in(platform::AppHandle& app, state::AppState& state, const std::string& job_id,
                                   const DroppedFile& record, const fs::path& work, const runtime::CancelFlag& cancel) {
  state::start_job_step(app, job_id, kStepReadManifest);
  auto copy = runtime::run_blocking<fs::path>(
      [record, work, cancel] { return copy_dropped_file(record, work, cancel); }, "复制整合包中断");
  if (!copy) return fail(std::move(copy.error()));
  fs::path archive = *copy;
  // For this kind the copied file only leads to the pack: it is handed to download_pack_link, and
  // the downloaded file takes its place as the archive.
  if (record.kind == "address") {
    auto downloaded = download_pack_link(state, *copy, work, cancel);
    if (!downloaded) return fail(std::move(downloaded.error()));
    archive = *downloaded;
  }
  auto manifest = read_pack_index(archive);
  if (!manifest) return fail(std::move(manifest.error()));
  if (*manifest) return install_mrpack(app, state, job_id, **manifest, archive, cancel);
  // This path registers the job again with its own steps, so the manifest step started above is
  // started a second time there.
  return install_instance_zip(app, state, job_id, record, archive, work, cancel);
}

}  // namespace

std::vector<std::string> mrpack_job_steps() {
  return {kStepReadManifest, install::kStepDownload, install::kStepJava,
          kStepPackFiles,    kStepApplyPack,         install::kStepSave};
}

Result<state::Instance> install_modpack(platform::AppHandle& app, state::AppState& state, const std::string& job_id,
                                        const DroppedFile& record, const runtime::CancelFlag& cancel) {
  // A new id for each install keeps the files of one run apart from those of another.
  const fs::path work = state.data_dir / "downloads" / "packs" / new_uuid_v4();
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return fail(system_error_text(ec.value()));
  // The outcome is held rather than returned at once, so that the removal below also runs after a
  // failure.
  auto installed = install_in(app, state, job_id, record, work, cancel);
  (void)state::remove_tree_no_follow(work);
  return installed;
}

Status save_new_instance(state::AppState& state, const state::Instance& instance) {
  return state::commit_state(state, [&](state::Database& db) -> Status {
    // Changes only the database handed in by commit_state, not state.config, so a failed write
    // leaves the live list as it was.
    db.instances.push_back(instance);
    return ok();
  });
}

}  // namespace quendari::import
