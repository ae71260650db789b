#pragma once
// Jobs: the step list of every job started since launch, the cancel flags of
// the running cancellable jobs, the "job-progress" event and the notification
// when a job ends while the main window is not in front.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::state {

inline constexpr const char* kJobLockFailed = "任务锁定失败";
inline constexpr const char* kJobProgressEvent = "job-progress";

inline constexpr const char* kJobDoneTitle = "Quendari · 任务已完成";
inline constexpr const char* kJobDoneBody = "操作已完成，可以返回启动器查看结果。";
inline constexpr const char* kJobFailedTitle = "Quendari · 任务未完成";
inline constexpr const char* kJobFailedBody = "打开启动器查看原因，已完成的步骤会保留。";

// Stores the job's steps, all "pending", replacing an earlier list. A broken
// jobs table leaves the job without a list.
void register_job(AppState& state, const std::string& id, const std::vector<std::string>& labels);

// Completes the running step, starts the first pending step with this label,
// then reports the step (current 0, total 1).
void start_job_step(platform::AppHandle& app, const std::string& id, std::string_view label);

// Appends a "running" step to an existing job; nothing when the job is gone
// or the table is broken.
void append_job_step(AppState& state, const std::string& id, std::string_view label);

// Closes the running steps: "failed" when the job failed, else "completed".
void finish_job_steps(AppState& state, const std::string& id, bool failed);

// Emits "job-progress". With `done` set it first closes the steps and may show
// the end-of-job notification.
void emit_job_progress(platform::AppHandle& app, const std::string& id, std::string_view label,
                       std::uint64_t current, std::uint64_t total, bool done,
                       const std::optional<std::string>& error);

// The "job-progress" payload, keys in declaration order.
nlohmann::ordered_json job_progress_payload(const std::string& id, std::string_view label, std::uint64_t current,
                                            std::uint64_t total, bool done, const std::optional<std::string>& error,
                                            const std::vector<JobStep>& steps);

// A cancellable job's starter enters a fresh flag under the job id, replacing
// any earlier one ("任务锁定失败" when the table is broken)...
Result<runtime::CancelFlag> add_cancel_flag(AppState& state, const std::string& id);
// ...and its runner removes it at the end (a broken table is ignored).
void remove_cancel_flag(AppState& state, const std::string& id);
// The same for a starter whose id may be reused while it runs: the entry goes
// only while it still holds `flag`, so a later holder stays cancellable.
// "任务锁定失败" when the table is broken.
Status remove_cancel_flag_if(AppState& state, const std::string& id, const runtime::CancelFlag& flag);

// Sets the job's cancel flag if it has one; an unknown id is no error.
Status cancel_job(AppState& state, const std::string& id);

}  // namespace quendari::state
