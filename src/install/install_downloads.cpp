#include <condition_variable>
#include <mutex>

#include "install/install_steps.hpp"
#include "net/download_fallback.hpp"

namespace quendari::install {

namespace {

// What the download workers share with the waiting installation.
struct DownloadRun {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;       // the next item to start
  std::size_t done = 0;       // items downloaded
  std::size_t workers = 0;    // workers still running
  std::optional<std::string> first_failure;
  // Stops every worker's download: set by the first failure or the job's cancel.
  runtime::CancelFlag stop = runtime::make_cancel_flag();
};

}  // namespace

Status download_all(const net::Client& client, const std::vector<DownloadItem>& items, std::size_t threads,
                    const runtime::CancelFlag& cancel, std::chrono::milliseconds poll,
                    const std::function<void(std::size_t done)>& progress) {
  if (items.empty()) return ok();
  auto run = std::make_shared<DownloadRun>();
  const std::size_t workers = std::min(threads, items.size());
  run->workers = workers;
  if (runtime::is_cancelled(cancel)) run->stop->store(true);
  // Workers pull items in list order, so at most `workers` downloads are in
  // flight and a new one starts as soon as one ends.
  auto work = [run, &client, &items, &progress] {
    for (;;) {
      std::size_t index;
      {
        std::lock_guard lock(run->mutex);
        if (run->next >= items.size() || run->first_failure || run->stop->load()) break;
        index = run->next++;
      }
      const auto& item = items[index];
      auto downloaded = net::download_with_fallback(client, item.url, item.path, run->stop, item.sha1);
      std::lock_guard lock(run->mutex);
      if (!downloaded) {
        if (!run->first_failure) run->first_failure = std::move(downloaded.error());
        run->stop->store(true);
        break;
      }
      ++run->done;
      // Under the lock, so the reports arrive in counting order.
      if (run->done % 12 == 0 || run->done == items.size()) progress(run->done);
    }
    std::lock_guard lock(run->mutex);
    --run->workers;
    run->changed.notify_all();
  };
  for (std::size_t i = 0; i < workers; ++i) runtime::spawn(work);

  // Wait for every worker, passing the job's cancel on to them; the first
  // failure is answered only once no download is left running.
  std::unique_lock lock(run->mutex);
  while (run->workers > 0) {
    run->changed.wait_for(lock, poll);
    if (runtime::is_cancelled(cancel)) run->stop->store(true);
  }
  if (run->first_failure) return fail(*run->first_failure);
  return ok();
}

}  // namespace quendari::install
