/*
 * Keeps two tables in AppState, the step lists and the cancel flags, both keyed by job id and each
 * behind its own lock. Starting a step or ending a job changes the step list first and then sends
 * an event carrying a copy of it, so a listener can redraw from the newest event alone. Where
 * lock() gives nothing, the step functions quietly do nothing, while adding a flag, cancelling and
 * the conditional removal report the failure.
 */
#include "state/jobs.hpp"

#include <nlohmann/json.hpp>

#include "platform/notifier.hpp"

namespace quendari::state {

void register_job(AppState& state, const std::string& id, const std::vector<std::string>& labels) {
  auto jobs = state.jobs.lock();
  if (!jobs) return;
  std::vector<JobStep> steps;
  steps.reserve(labels.size());
  for (const auto& label : labels) steps.push_back({label, "pending"});
  (**jobs)[id] = std::move(steps);
}

void start_job_step(platform::AppHandle& app, const std::string& id, std::string_view label) {
  if (auto state = app.state<AppState>()) {
    if (auto jobs = state->jobs.lock()) {
      auto it = (*jobs)->find(id);
      if (it != (*jobs)->end()) {
        // Closes each running step first, since append_job_step can leave several, and does so
        // even when the label matches nothing. Then the first pending match starts: with A running
        // and B pending, label B gives A completed and B running. The break leaves a second step
        // with the same label pending for a later call.
        for (auto& step : it->second)
          if (step.status == "running") step.status = "completed";
        for (auto& step : it->second) {
          if (step.status == "pending" && step.label == label) {
            step.status = "running";
            break;
          }
        }
      }
    }
  }
  // Runs after the lock above has gone out of scope, because emit_job_progress locks the same
  // table again.
  emit_job_progress(app, id, label, 0, 1, false, std::nullopt);
}

void append_job_step(AppState& state, const std::string& id, std::string_view label) {
  auto jobs = state.jobs.lock();
  if (!jobs) return;
  auto it = (*jobs)->find(id);
  if (it == (*jobs)->end()) return;
  // Earlier running steps stay running, unlike in start_job_step.
  it->second.push_back({std::string(label), "running"});
}

void finish_job_steps(AppState& state, const std::string& id, bool failed) {
  auto jobs = state.jobs.lock();
  if (!jobs) return;
  auto it = (*jobs)->find(id);
  if (it == (*jobs)->end()) return;
  for (auto& step : it->second)
    if (step.status == "running") step.status = failed ? "failed" : "completed";
}

namespace {

// A config that cannot be locked counts as notifications off.
bool notifications_enabled(AppState& state) {
  auto config = state.config.lock();
  return config && (*config)->settings.notifications;
}

// Shows the end-of-job notification when the setting allows it and the main
// window exists and is not in front. Failures are the user's desktop's, not
// the job's: they are ignored.
void notify_job_end(platform::AppHandle& app, AppState& state, bool failed) {
  if (!notifications_enabled(state)) return;
  auto window = platform::main_window(app);
  if (!window) return;
  bool focused = true;
  try {
    focused = window->is_focused();
  } catch (...) {
    return;
  }
  if (focused) return;
  auto notifier = app.state<platform::Notifier>();
  if (!notifier) return;
  try {
    (void)notifier->show(failed ? kJobFailedTitle : kJobDoneTitle, failed ? kJobFailedBody : kJobDoneBody);
  } catch (...) {
  }
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// sent text.
nlohmann::ordered_json job_progress_payload(const std::string& id, std::string_view label, std::uint64_t current,
                                            std::uint64_t total, bool done, const std::optional<std::string>& error,
                                            const std::vector<JobStep>& steps) {
  using J = nlohmann::ordered_json;
  J step_list = J::array();
  for (const auto& step : steps) {
    J item = J::object();
    item["label"] = step.label;
    item["status"] = step.status;
    step_list.push_back(std::move(item));
  }
  J payload = J::object();
  payload["id"] = id;
  payload["label"] = std::string(label);
  payload["current"] = current;
  payload["total"] = total;
  payload["done"] = done;
  payload["error"] = error ? J(*error) : J(nullptr);
  payload["steps"] = std::move(step_list);
  return payload;
}

void emit_job_progress(platform::AppHandle& app, const std::string& id, std::string_view label,
                       std::uint64_t current, std::uint64_t total, bool done,
                       const std::optional<std::string>& error) {
  auto state = app.state<AppState>();
  if (done && state) notify_job_end(app, *state, error.has_value());

  std::vector<JobStep> steps;
  if (state) {
    // Closes the steps before they are copied, so the last event already shows them completed or
    // failed. The call takes and releases the jobs lock itself and therefore comes before the lock
    // below.
    if (done) finish_job_steps(*state, id, error.has_value());
    if (auto jobs = state->jobs.lock()) {
      auto it = (*jobs)->find(id);
      if (it != (*jobs)->end()) steps = it->second;
    }
  }
  try {
    (void)app.emit(kJobProgressEvent, job_progress_payload(id, label, current, total, done, error, steps));
  } catch (...) {
    // An event that cannot be delivered does not stop the job.
  }
}

Result<runtime::CancelFlag> add_cancel_flag(AppState& state, const std::string& id) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return fail(kJobLockFailed);
  // The table and the caller share this flag, so the job sees a later cancel_job through the copy
  // it was given.
  auto flag = runtime::make_cancel_flag();
  (**flags)[id] = flag;
  return flag;
}

void remove_cancel_flag(AppState& state, const std::string& id) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return;
  (*flags)->erase(id);
}

Status remove_cancel_flag_if(AppState& state, const std::string& id, const runtime::CancelFlag& flag) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return fail(kJobLockFailed);
  auto it = (*flags)->find(id);
  // Compares which flag it is, not the value inside: two fresh flags both hold false and still
  // differ.
  if (it != (*flags)->end() && it->second == flag) (*flags)->erase(it);
  return ok();
}

Status cancel_job(AppState& state, const std::string& id) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return fail(kJobLockFailed);
  auto it = (*flags)->find(id);
  if (it != (*flags)->end() && it->second) it->second->store(true);
  return ok();
}

}  // namespace quendari::state
