/*
 * Starts a cloud backup job in the background and reports how it ends. The start checks the
 * instance and the device key at once, so these errors reach the caller directly; later ones
 * arrive as the job's final progress event, under the id returned here.
 */
#include "backup/backup_job.hpp"

#include "core/uuid.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::backup {

void run_backup_job(const std::shared_ptr<state::AppState>& state, platform::AppHandle& app, const BackupJobBody& body,
                    const std::string& job_id, const std::string& instance_id, const std::string& target,
                    const runtime::CancelFlag& cancel, const FingerprintSource& fingerprint) {
  // Taken in the job, not at the start, so a job may get its id and then wait here for another
  // operation.
  auto held = state->operation_lock.lock();
  // The lambda gathers the early returns, so every outcome reaches the single report below.
  Result<std::string> outcome = [&]() -> Result<std::string> {
    auto key = load_device_key(false, fingerprint);
    if (!key) return fail(std::move(key.error()));
    return body(*state, app, job_id, instance_id, target, cancel, *key);
  }();
  if (outcome) {
    state::emit_job_progress(app, job_id, *outcome, 1, 1, true, std::nullopt);
  } else {
    // Failure is also reported as done, which lets a listener stop waiting.
    state::emit_job_progress(app, job_id, kBackupJobFailed, 1, 1, true, outcome.error());
  }
  state::remove_cancel_flag(*state, job_id);
  // The lock goes with `held`, after the final report.
}

Result<std::string> start_backup_job(std::shared_ptr<state::AppState> state, platform::AppHandle& app,
                                     BackupJobBody body, const std::string& instance_id, const std::string& target,
                                     FingerprintSource fingerprint) {
  auto instance = state::instance_by_id(*state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  // Only a check that this device is enrolled; the job loads the key again.
  auto key = load_device_key(false, fingerprint);
  if (!key) return fail(std::move(key.error()));

  const std::string job_id = new_uuid_v4();
  auto flag = state::add_cancel_flag(*state, job_id);
  if (!flag) return fail(std::move(flag.error()));
  // `app` is captured by reference and must outlive the job; the state is kept alive by its shared
  // pointer.
  runtime::spawn([state = std::move(state), &app, body = std::move(body), job_id, instance_id, target,
                  cancel = *flag, fingerprint = std::move(fingerprint)] {
    run_backup_job(state, app, body, job_id, instance_id, target, cancel, fingerprint);
  });
  return job_id;
}

}  // namespace quendari::backup
