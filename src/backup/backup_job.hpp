#pragma once
// The frame of a backup or restore job: checked and registered at once, then
// run on its own task under the operation lock, ending with one final event.
#include <functional>
#include <memory>
#include <string>

#include "backup/device_key.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::backup {

inline constexpr const char* kBackupJobFailed = "云存档任务未完成";

// What a job does once it holds the lock: the success text or the failure.
// `target` is the world name (backup) or the snapshot id (restore).
using BackupJobBody = std::function<Result<std::string>(
    state::AppState& state, platform::AppHandle& app, const std::string& job_id, const std::string& instance_id,
    const std::string& target, const runtime::CancelFlag& cancel, const DeviceKey& key)>;

// Checks the instance and the enrolment, registers the cancel flag and starts
// the job; answers its id at once.
Result<std::string> start_backup_job(std::shared_ptr<state::AppState> state, platform::AppHandle& app,
                                     BackupJobBody body, const std::string& instance_id, const std::string& target,
                                     FingerprintSource fingerprint = [] { return device_fingerprint(); });

// The job's own task: waits for the operation lock, runs the body, reports the end.
void run_backup_job(const std::shared_ptr<state::AppState>& state, platform::AppHandle& app, const BackupJobBody& body,
                    const std::string& job_id, const std::string& instance_id, const std::string& target,
                    const runtime::CancelFlag& cancel, const FingerprintSource& fingerprint);

}  // namespace quendari::backup
