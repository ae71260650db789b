/*
 * Runs one backup from the world folder to a committed snapshot. The local half lists and packs
 * the files, proves that they did not change meanwhile, and seals a manifest and a preview; the
 * remote half announces the snapshot, uploads its objects and commits it. The records made by
 * packing link the two halves, supplying the manifest, the announced object list and the upload
 * plan. The order matters: nothing is announced until the local checks have passed, and commit
 * comes only after the uploads succeed.
 */
#include "backup/upload_job.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "backup/backup_service.hpp"
#include "backup/object_upload.hpp"
#include "backup/pack_backup_files.hpp"
#include "backup/sealed_json.hpp"
#include "backup/world_collection.hpp"
#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::backup {
namespace {

// Two listings of the same world name the same files.
bool same_listing(const BackupCollection& first, const BackupCollection& again) {
  // Equal sizes make the shared index below valid. Paths are compared position by position, so the
  // same files in another order count as a change.
  if (first.files.size() != again.files.size() || first.skipped != again.skipped) return false;
  for (std::size_t i = 0; i < first.files.size(); ++i) {
    if (first.files[i].relative != again.files[i].relative) return false;
  }
  return true;
}

}  // namespace

Result<std::string> run_backup_upload(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                      const std::string& instance_id, const std::string& world,
                                      const runtime::CancelFlag& cancel, const DeviceKey& key,
                                      const UploadHooks& hooks) {
  auto world_dir = check_backup_world(state, instance_id, world);
  if (!world_dir) return fail(std::move(world_dir.error()));
  // A failed check and a running game are separate errors: not knowing whether the game runs also
  // stops the backup.
  auto running = state::game_running(state, instance_id, kProcessLockFailed);
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail(kGameRunningBackup);

  // One folder per device id, since the packed objects depend on the device's key.
  const auto cache_dir = state.data_dir / "backup-cache" / key.device_id;
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) return fail(system_error_text(ec.value()));

  auto collection = collect_backup_files(*world_dir);
  if (!collection) return fail(std::move(collection.error()));
  if (collection->files.empty()) return fail(kNothingToBackUp);

  const std::uint64_t file_count = collection->files.size();
  PackOptions options;
  // Reports the index of the file about to be packed, which is the number already done: with 3
  // files it shows 0, 1 and 2 of 3.
  options.on_file_start = [&](std::size_t index) {
    state::emit_job_progress(app, job_id, kPackingLabel, index, file_count, false, std::nullopt);
  };
  auto records = pack_backup_files(collection->files, cache_dir, key, cancel, options);
  if (!records) return fail(std::move(records.error()));
  // Runs between packing and the second listing, so a caller can change the world at just the
  // point where the checks below must notice it.
  if (hooks.after_pack) hooks.after_pack();

  auto again = collect_backup_files(*world_dir);
  if (!again) return fail(std::move(again.error()));
  if (!same_listing(*collection, *again) || file_lists_differ(again->files, *records)) return fail(kFileListChanged);
  // The listing alone would miss an edit that keeps a file's name and size, so each packed file is
  // read again and compared with the hash in its record.
  for (const auto& record : *records) {
    auto path = state::confine_relative_path(*world_dir, record.path);
    if (!path) return fail(std::move(path.error()));
    auto sha256 = sha256_file_hex(*path, cancel, kBackupCancelled);
    if (!sha256) return fail(std::move(sha256.error()));
    if (*sha256 != record.sha256) return fail(kFileChangedAfterPacking);
  }

  // Chosen before sealing because both sealed texts are bound to it; the same id must then go into
  // prepare, commit and delete.
  const std::string snapshot_id = new_uuid_v4();
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  // The check below allows 12,000,000 - 28 = 11,999,972 bytes of JSON, the 28 being the nonce and
  // tag that sealing adds.
  Manifest manifest{1, world, instance->name, unix_secs_from(state.clock->now()), *records, collection->skipped};
  // A manifest the restore could never open is never announced.
  if (manifest_json(manifest).size() + kSealedMinBytes > kSealedMaxBytes) return fail(kSealedSize);
  auto sealed_manifest = seal_manifest(key, snapshot_id, manifest);
  if (!sealed_manifest) return fail(std::move(sealed_manifest.error()));
  const nlohmann::json preview = {
      {"world", world}, {"instance", instance->name}, {"file_count", records->size()}, {"skipped", collection->skipped}};
  // The suffix gives the preview a context of its own, so it cannot be opened in place of the
  // manifest.
  auto sealed_preview = seal_json(key, snapshot_id + std::string(kPreviewContextSuffix), preview);
  if (!sealed_preview) return fail(std::move(sealed_preview.error()));

  auto session = backup_authenticate(state, default_backup_url(), key);
  if (!session) return fail(std::move(session.error()));
  nlohmann::json objects = nlohmann::json::array();
  for (const auto& record : *records) objects.push_back({{"id", record.object}, {"size", record.encrypted_size}});
  // Announces the snapshot with its object ids and encrypted sizes. The answer is handed to
  // upload_objects together with the plan.
  auto prepared = backup_post(*session, "prepare",
                              {{"id", snapshot_id},
                               {"manifest", *sealed_manifest},
                               {"objects", std::move(objects)},
                               {"preview", *sealed_preview}});
  if (!prepared) return fail(std::move(prepared.error()));

  const UploadPlan plan = plan_uploads(cache_dir, *records);
  Status sent = upload_objects(*session, plan, *prepared, cancel, [&](std::uint64_t uploaded) {
    state::emit_job_progress(app, job_id, kUploadingLabel, uploaded, plan.total, false, std::nullopt);
  });
  if (sent) {
    // A failed commit is folded into sent, so it takes the same path below as a failed upload.
    auto committed = backup_post(*session, "commit", {{"id", snapshot_id}});
    if (!committed) sent = fail(std::move(committed.error()));
  }
  if (!sent) {
    // A cancelled backup takes its snapshot back; any other failure leaves it
    // announced, so the next backup resumes its objects.
    if (runtime::is_cancelled(cancel)) (void)backup_post(*session, "delete", {{"id", snapshot_id}});
    // The upload or commit error is the one returned; the result of the delete is dropped so that
    // it cannot hide the cause.
    return fail(std::move(sent.error()));
  }
  return fmt::format("已备份「{}」：{} 个文件；跳过 {} 个非存档文件", world, records->size(), collection->skipped);
}

}  // namespace quendari::backup
