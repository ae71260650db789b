/*
 * Rebuilds a backed-up world from the service inside a managed instance. run_backup_restore makes
 * the local checks, signs in, opens the sealed manifest and checks its limits.
 * restore_into_staging then takes the records one by one through the same object.zip:
 * download_object fills it and restore_backup_object turns it into a file of the staged world. A
 * single rename puts the world into saves, so a failure before it leaves no part of a world there.
 * The staging folder is removed after success and failure alike.
 */
#include "backup/restore_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "backup/backup_service.hpp"
#include "backup/restore_object.hpp"
#include "backup/sealed_json.hpp"
#include "backup/upload_job.hpp"
#include "backup/world_collection.hpp"
#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "formats/buffered_file_writer.hpp"
#include "platform/unique_fd.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/no_replace_rename.hpp"
#include "state/state_file.hpp"

namespace quendari::backup {
namespace {

// Both letter cases pass; the length is exact, so 63 digits or an empty name do not.
bool is_hex64(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

Status check_manifest_limits(const Manifest& manifest) {
  if (manifest.version != 1 || manifest.files.size() > kBackupMaxFiles) return fail(kManifestTooLarge);
  std::uint64_t total = 0;
  for (const auto& file : manifest.files) {
    // Compared with the room left rather than by adding first, since two sizes of 2^63 would add
    // up to 0. `total` stays within the limit, so the subtraction cannot go below zero: five files
    // of 1,000,000,000 bytes just fit, as the fifth finds exactly that much left, and a sixth
    // finds 0.
    if (file.size > kRestoreMaxTotal - total) return fail(kManifestTooLarge);
    total += file.size;
  }
  return ok();
}

Status create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(system_error_text(ec.value()));
  return ok();
}

// Streams one object into `file`, never more than its declared size.
Status download_object(const BackupSession& session, const FileRecord& record, const std::filesystem::path& file,
                       const runtime::CancelFlag& cancel) {
  net::RequestOptions options;
  options.cancel = cancel;
  options.poll = session.timeouts.cancel_poll;
  auto transfer = session.client.open(
      backup_request(session, "GET", backup_action_url(session, "object", {{"object", record.object}})), options);
  if (!transfer) {
    if (transfer.error().kind == net::HttpErrorKind::cancelled) return fail(kRestoreCancelled);
    return fail(kDownloadFailed);
  }
  // Checked before the file is opened, so the body of an error reply is never written as an
  // object.
  if (transfer->head().status >= 400) return fail(kObjectMissing);
  // O_TRUNC because the same file serves one record after another; a shorter object must not keep
  // the tail of the last.
  platform::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.valid()) return fail(last_system_error());
  std::uint64_t received = 0;
  for (;;) {
    if (runtime::is_cancelled(cancel)) return fail(kRestoreCancelled);
    auto piece = transfer->next(session.timeouts.cancel_poll);
    if (!piece) {
      // No data within one poll is not a failure; the loop goes round so that a cancel is noticed
      // during a stall.
      if (piece.error().kind == net::HttpErrorKind::wait_elapsed) continue;
      if (piece.error().kind == net::HttpErrorKind::cancelled) return fail(kRestoreCancelled);
      return fail(kDownloadCut);
    }
    if (!*piece) break;
    received += (*piece)->size();
    if (received > record.encrypted_size) return fail(kObjectTooLong);
    Q_TRY(formats::write_all_bytes(out.get(), **piece));
  }
  if (::fsync(out.get()) != 0) return fail(last_system_error());
  if (received != record.encrypted_size) return fail(kObjectShort);
  return ok();
}

Result<std::string> restore_into_staging(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                         const std::string& instance_id, const std::string& snapshot_id,
                                         const runtime::CancelFlag& cancel, const DeviceKey& key,
                                         const RestoreHooks& hooks, const BackupSession& session,
                                         const Manifest& manifest, const std::filesystem::path& staging) {
  const auto world = staging / "world";
  Q_TRY(create_folders(world));
  const auto object_file = staging / "object.zip";
  const std::uint64_t total = manifest.files.size();
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const auto& record = manifest.files[i];
    if (runtime::is_cancelled(cancel)) return fail(kRestoreCancelled);
    // The path comes from the manifest, so it is confined to the staged world before any folder is
    // made for it.
    auto destination = state::confine_relative_path(world, record.path);
    if (!destination) return fail(std::move(destination.error()));
    if (!is_backup_world_file(record.path) || !is_hex64(record.object) || record.encrypted_size > kRestoreMaxObject) {
      return fail(kRecordUnsupported);
    }
    Q_TRY(create_folders(destination->parent_path()));
    // `i` counts the files already done: with 8 files the events run from 0 to 7.
    state::emit_job_progress(app, job_id, kRestoreLabel, i, total, false, std::nullopt);
    Q_TRY(download_object(session, record, object_file, cancel));
    Q_TRY(restore_backup_object(object_file, record, key, cancel, *destination));
  }

  auto saves = state::confine_relative_path(state.data_dir, "instances/" + instance_id + "/saves");
  if (!saves) return fail(std::move(saves.error()));
  Q_TRY(create_folders(*saves));
  // Only a short piece of the id goes into the name: at second 1700000000, "snap-one" gives
  // 云端恢复-1700000000-snap-one.
  const std::string short_id(utf8_prefix(utf8_lossy(snapshot_id), 8));
  const std::string name = fmt::format("云端恢复-{}-{}", unix_secs_from(state.clock->now()), short_id);
  auto target = state::confine_relative_path(*saves, name);
  if (!target) return fail(std::move(target.error()));
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as taken; a failed lookup
  // gives a type other than not_found and is refused too.
  if (std::filesystem::symlink_status(*target, ec).type() != std::filesystem::file_type::not_found) {
    return fail(kRestoreTargetExists);
  }
  if (hooks.before_move) hooks.before_move(*target);
  // A folder that appears after the check is never replaced.
  if (int error = state::rename_no_replace(world, *target); error != 0) {
    return fail(error == EEXIST || error == ENOTEMPTY ? kRestoreTargetExists : system_error_text(error));
  }
  return fmt::format("已恢复为新世界「{}」，原存档保留", name);
}

}  // namespace

Result<std::string> run_backup_restore(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                       const std::string& instance_id, const std::string& snapshot_id,
                                       const runtime::CancelFlag& cancel, const DeviceKey& key,
                                       const RestoreHooks& hooks) {
  // These checks come before the sign-in, so a restore refused here sends no request.
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  if (!instance->managed) return fail(kRestoreUnmanaged);
  auto running = state::game_running(state, instance_id, kProcessLockFailed);
  if (!running) return fail(std::move(running.error()));
  if (*running) return fail(kRestoreGameRunning);

  auto session = backup_authenticate(state, default_backup_url(), key);
  if (!session) return fail(std::move(session.error()));
  auto answer = backup_post(*session, "manifest", {{"id", snapshot_id}});
  if (!answer) return fail(std::move(answer.error()));
  if (!answer->is_object() || !answer->contains("manifest") || !(*answer)["manifest"].is_string()) {
    return fail(kManifestMissing);
  }
  auto manifest = read_manifest(key, snapshot_id, (*answer)["manifest"].get<std::string>());
  if (!manifest) return fail(std::move(manifest.error()));
  Q_TRY(check_manifest_limits(*manifest));

  // A new folder for each run, so runs do not share object.zip. It lies under the same data folder
  // as saves, which lets the final move be a plain rename.
  const auto staging = state.data_dir / "restore-staging" / new_uuid_v4();
  // Kept in a variable instead of returned at once, so the removal below also runs after a
  // failure.
  auto outcome =
      restore_into_staging(state, app, job_id, instance_id, snapshot_id, cancel, key, hooks, *session, *manifest, staging);
  (void)state::remove_tree_no_follow(staging);
  return outcome;
}

}  // namespace quendari::backup
