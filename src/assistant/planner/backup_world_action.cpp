// The backup_world action: the device registered with the backup service
// (its key made on first use), then one world uploaded under the plan's job.
#include "assistant/planner/plan_run.hpp"

#include "backup/backup_service.hpp"
#include "backup/device_key.hpp"
#include "backup/device_registration.hpp"
#include "backup/upload_job.hpp"

namespace quendari::planner {

ActionOutcome run_backup_world_action(PlanRun& run, const assistant::Action& a, const std::string& instance) {
  auto held = wait_for_operation_lock(run);
  if (!held) return fail(held.error());
  auto key = backup::load_device_key(true);
  if (!key) return fail(key.error());
  // The same signed registration as the enrolment, without a code; the
  // settings are left as they are.
  Q_TRY(backup::backup_register(*run.state, backup::default_backup_url(), *key, std::nullopt));
  return backup::run_backup_upload(*run.state, run.app, run.job_id, instance, a.path.value_or(""), run.cancel, *key);
}

}  // namespace quendari::planner
