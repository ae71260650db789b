#include "import/pack_files_download.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "import/pack_download_client.hpp"
#include "import/pack_file_download.hpp"
#include "state/jobs.hpp"

namespace quendari::import {
namespace {

// What the workers and the waiting caller share.
struct PackQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;       // the next file to take, in index order
  std::size_t completed = 0;
  std::size_t workers = 0;    // still running
  std::optional<std::string> failure;
};

}  // namespace

Status download_pack_files(platform::AppHandle& app, const state::AppState& state, const std::vector<PackFile>& files,
                           const std::filesystem::path& game_dir, const std::string& job_id,
                           const runtime::CancelFlag& cancel) {
  auto client = pack_download_client(state);
  if (!client) return fail(std::move(client.error()));
  if (files.empty()) return ok();

  // The workers' requests watch this flag: the job's cancel flag copied in by
  // the caller, or the first failure.
  const auto stop = runtime::make_cancel_flag();
  const auto options = pack_request_options(state, stop);
  auto queue = std::make_shared<PackQueue>();
  queue->workers = std::min(kPackParallelDownloads, files.size());
  for (std::size_t w = 0; w < queue->workers; ++w) {
    runtime::spawn([queue, stop, &files, &game_dir, &client, &options] {
      for (;;) {
        std::size_t index = 0;
        {
          std::lock_guard lock(queue->mutex);
          if (queue->failure || stop->load() || queue->next >= files.size()) break;
          index = queue->next++;
        }
        auto fetched = download_pack_file(files[index], game_dir, *client, options);
        std::lock_guard lock(queue->mutex);
        if (fetched) {
          ++queue->completed;
        } else if (!queue->failure) {
          queue->failure = std::move(fetched.error());
          stop->store(true);
        }
        queue->changed.notify_all();
      }
      std::lock_guard lock(queue->mutex);
      --queue->workers;
      queue->changed.notify_all();
    });
  }

  // Completions are counted here, on the caller's thread, and reported in
  // order; the cancel flag is passed on to the workers as it is seen.
  const auto wait_step = std::max(state.timeouts.cancel_poll / 4, std::chrono::milliseconds(1));
  std::size_t reported = 0;
  std::unique_lock lock(queue->mutex);
  while (queue->workers > 0) {
    queue->changed.wait_for(lock, wait_step);
    if (runtime::is_cancelled(cancel)) stop->store(true);
    while (!queue->failure && reported < queue->completed) {
      ++reported;
      lock.unlock();
      state::emit_job_progress(app, job_id, kPackFilesProgress, reported, files.size(), false, std::nullopt);
      lock.lock();
    }
  }
  if (queue->failure) return fail(*queue->failure);
  while (reported < queue->completed) {
    ++reported;
    state::emit_job_progress(app, job_id, kPackFilesProgress, reported, files.size(), false, std::nullopt);
  }
  return ok();
}

}  // namespace quendari::import
