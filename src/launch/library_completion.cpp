/*
 * Runs a list of downloads on a few blocking workers that take items from one shared batch. The
 * caller sleeps until the whole list has finished or a failure is recorded, and then returns
 * without joining the workers. One mutex guards the next index, the finished count and the
 * failure; the item list is filled before the workers start and is read without the lock.
 */
#include "launch/library_completion.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "net/download_fallback.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::launch {

namespace {

// Shared with the workers, which may outlive the call after a failure.
struct Batch {
  std::shared_ptr<const net::Client> client;
  std::vector<install::DownloadItem> items;
  runtime::CancelFlag cancel = runtime::make_cancel_flag();  // never raised
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t finished = 0;
  std::optional<std::string> failure;
};

void work(const std::shared_ptr<Batch>& batch) {
  for (;;) {
    std::size_t index = 0;
    {
      std::lock_guard lock(batch->mutex);
      if (batch->failure || batch->next >= batch->items.size()) return;
      // Taking the index under the lock gives an item to one worker only.
      index = batch->next++;
    }
    const auto& item = batch->items[index];
    auto done = net::download_with_fallback(*batch->client, item.url, item.path, batch->cancel, item.sha1);
    {
      std::lock_guard lock(batch->mutex);
      ++batch->finished;
      // A later failure still counts as finished but does not replace the first.
      if (!done && !batch->failure) batch->failure = done.error();
    }
    batch->changed.notify_all();
  }
}

}  // namespace

Status download_missing_libraries(std::shared_ptr<const net::Client> client,
                                  std::vector<install::DownloadItem> missing) {
  if (missing.empty()) return ok();
  auto batch = std::make_shared<Batch>();
  batch->client = std::move(client);
  batch->items = std::move(missing);
  // Two missing items start two workers; ten start four.
  const std::size_t workers = std::min(kLibraryDownloadsInFlight, batch->items.size());
  for (std::size_t i = 0; i < workers; ++i) runtime::spawn_blocking([batch] { work(batch); });

  std::unique_lock lock(batch->mutex);
  // The condition is tested before sleeping, so a batch that ends before this point is not missed.
  batch->changed.wait(lock, [&] { return batch->failure || batch->finished == batch->items.size(); });
  if (batch->failure)
    return fail(fmt::format("运行依赖补齐未完成：{}。联网后再次启动即可重试，存档与模组已保留。", *batch->failure));
  return ok();
}

}  // namespace quendari::launch
