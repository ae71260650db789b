/*
 * Makes the command handlers that start a backup or a restore. Both come from one factory and
 * differ only in the job body and in the argument that names the target: "world" for a backup,
 * "id" for a restore. A handler passes its body to start_backup_job and answers with the job id,
 * or with the error if the start failed.
 */
#include <nlohmann/json.hpp>

#include "backup/backup_job.hpp"
#include "backup/job_commands.hpp"
#include "backup/restore_job.hpp"
#include "backup/upload_job.hpp"

namespace quendari::backup {
namespace {

// A job command: the body and the argument naming what it works on.
state::CommandHandler job_command(FingerprintSource fingerprint, BackupJobBody body, const char* target_key) {
  // target_key is kept as a bare pointer, so it must outlive the handler; the string literals
  // passed below do.
  return [fingerprint = std::move(fingerprint), body = std::move(body), target_key](
             state::AppContext& ctx, const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    // An absent argument becomes an empty string here, so it is left to the code behind this call
    // to reject it.
    auto job_id = start_backup_job(ctx.state, ctx.app, body, args.value("instance", std::string()),
                                   args.value(target_key, std::string()), fingerprint);
    if (!job_id) return fail(std::move(job_id.error()));
    return nlohmann::ordered_json(*job_id);
  };
}

}  // namespace

state::CommandHandler backup_start_command(FingerprintSource fingerprint) {
  return job_command(
      std::move(fingerprint),
      [](state::AppState& state, platform::AppHandle& app, const std::string& job_id, const std::string& instance_id,
         const std::string& world, const runtime::CancelFlag& cancel, const DeviceKey& key) {
        return run_backup_upload(state, app, job_id, instance_id, world, cancel, key);
      },
      "world");
}

state::CommandHandler backup_restore_command(FingerprintSource fingerprint) {
  return job_command(
      std::move(fingerprint),
      [](state::AppState& state, platform::AppHandle& app, const std::string& job_id, const std::string& instance_id,
         const std::string& snapshot_id, const runtime::CancelFlag& cancel, const DeviceKey& key) {
        return run_backup_restore(state, app, job_id, instance_id, snapshot_id, cancel, key);
      },
      "id");
}

}  // namespace quendari::backup
