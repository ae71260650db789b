/*
 * start_file_job sets up the flag and the steps before it spawns the task, and run_file_job then
 * carries the job from the waiting event to the final one. The operation lock is held from before
 * the body runs until the function returns, so jobs taking that lock run one after another.
 */
#include "worlds/file_job.hpp"

#include <chrono>

#include "core/uuid.hpp"
#include "state/jobs.hpp"
#include "worlds/blocking_work.hpp"

namespace quendari::worlds {

void run_file_job(const FileJob& job, const FileJobTexts& texts, std::function<Result<std::string>()> body) {
  state::emit_job_progress(*job.app, job.id, kWaitingForFileJob, 0, 1, false, std::nullopt);
  auto held = job.state->operation_lock.lock(job.cancel, std::chrono::milliseconds(100));
  if (!held) {
    state::remove_cancel_flag(*job.state, job.id);
    state::emit_job_progress(*job.app, job.id, texts.cancelled_label, 1, 1, true, std::string(texts.cancelled_error));
    return;
  }
  const auto outcome = run_blocking<std::string>(std::move(body), texts.interrupted);
  state::finish_job_steps(*job.state, job.id, !outcome);
  // Taken out before the final event, so whoever reacts to that event finds the flag already gone.
  state::remove_cancel_flag(*job.state, job.id);
  if (outcome) {
    state::emit_job_progress(*job.app, job.id, *outcome, 1, 1, true, std::nullopt);
  } else {
    state::emit_job_progress(*job.app, job.id, texts.failed_label, 1, 1, true, outcome.error());
  }
  // The lock is released only now, after the final report.
}

Result<std::string> start_file_job(std::shared_ptr<state::AppState> state, platform::AppHandle& app,
                                   const std::vector<std::string>& steps, const FileJobTexts& texts, FileJobBody body) {
  const std::string id = new_uuid_v4();
  auto flag = state::add_cancel_flag(*state, id);
  if (!flag) return fail(std::move(flag.error()));
  state::register_job(*state, id, steps);
  FileJob job{std::move(state), &app, id, *flag};
  // The task owns its copies of the job, texts and body, but `app` stays a raw pointer and must
  // outlive the task.
  runtime::spawn([job, texts, body = std::move(body)] {
    run_file_job(job, texts, [&job, &body] { return body(job.id, job.cancel); });
  });
  return id;
}

}  // namespace quendari::worlds
