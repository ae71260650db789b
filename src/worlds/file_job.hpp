#pragma once
// The task around an import or export job: it waits its turn for the
// operation lock (looking at the cancel flag every 100 ms), runs the job on a
// blocking worker, closes the job's steps and reports the end. The cancel flag
// leaves the table on every ending.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::worlds {

inline constexpr const char* kWaitingForFileJob = "正在等待文件任务";
inline constexpr const char* kCancelledKeepsSaves = "已取消，原有存档保留。";

struct FileJobTexts {
  const char* cancelled_label;  // cancelled before the lock was taken
  const char* failed_label;
  const char* interrupted;      // the worker ended by an exception
  const char* cancelled_error = kCancelledKeepsSaves;  // what a cancel before the lock leaves
};

struct FileJob {
  std::shared_ptr<state::AppState> state;
  platform::AppHandle* app = nullptr;
  std::string id;
  runtime::CancelFlag cancel;
};

// Runs in the calling thread until the job has ended; `body` answers the
// success text (the final label) or the message.
void run_file_job(const FileJob& job, const FileJobTexts& texts, std::function<Result<std::string>()> body);

using FileJobBody = std::function<Result<std::string>(const std::string& job_id, const runtime::CancelFlag& cancel)>;

// Makes the job identifier (a random UUID) and its cancel flag, registers the
// steps, starts the task on the pool and answers the identifier.
Result<std::string> start_file_job(std::shared_ptr<state::AppState> state, platform::AppHandle& app,
                                   const std::vector<std::string>& steps, const FileJobTexts& texts, FileJobBody body);

}  // namespace quendari::worlds
