#include "import/pack_entry_writers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/system_error.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/file_writing.hpp"
#include "import/pack_overrides.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

// The entry's bytes into its target, through a fixed buffer. One byte past the
// declared size (never past the largest file allowed) already proves the
// size wrong: reading stops there rather than writing what a lying entry
// would still pour out.
Status copy_entry(const formats::ZipArchive& archive, const PlannedEntry& entry, char* buffer) {
  auto reader = archive.open_entry(entry.index);
  if (!reader) return fail(std::move(reader.error()));
  platform::UniqueFd out(::open(entry.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return fail(last_system_error());
  const std::uint64_t read_cap = std::min(entry.size, kPackExtractFileMax) + 1;
  std::uint64_t written = 0;
  while (written < read_cap) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPackExtractBuffer, read_cap - written));
    auto got = reader->read(buffer, want);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    Q_TRY(write_all(out.get(), std::string_view(buffer, *got)));
    written += *got;
  }
  if (::close(out.release()) != 0) return fail(last_system_error());
  if (written != entry.size) return fail(kPackEntrySizeMismatch);
  return ok();
}

// What the writing threads share.
struct WriteQueue {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t next = 0;     // the next entry of the plan to take
  std::size_t helpers = 0;  // threads besides the caller's still running
  std::optional<std::pair<std::size_t, std::string>> failure;  // the earliest, by plan position
};

void write_from(const formats::ZipArchive& archive, const std::vector<PlannedEntry>& plan, WriteQueue& queue,
                const runtime::CancelFlag& cancel) {
  const std::unique_ptr<char[]> buffer(new char[kPackExtractBuffer]);
  for (;;) {
    std::size_t position = 0;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.failure || queue.next >= plan.size()) return;
      position = queue.next++;
    }
    auto written = runtime::is_cancelled(cancel) ? fail(kPackInstallCancelled)
                                                 : copy_entry(archive, plan[position], buffer.get());
    if (!written) {
      std::lock_guard lock(queue.mutex);
      if (!queue.failure || position < queue.failure->first) queue.failure.emplace(position, std::move(written.error()));
    }
  }
}

}  // namespace

Status write_planned_entries(const formats::ZipArchive& archive, const fs::path& archive_path,
                             const std::vector<PlannedEntry>& plan, const runtime::CancelFlag& cancel) {
  if (plan.empty()) return ok();
  auto queue = std::make_shared<WriteQueue>();
  const std::size_t helpers = std::min(kPackExtractThreads - 1, plan.size() - 1);
  for (std::size_t i = 0; i < helpers; ++i) {
    {
      std::lock_guard lock(queue->mutex);
      ++queue->helpers;
    }
    try {
      // The caller waits for every helper below, so the plan and the path
      // outlive them. A helper that cannot open the archive leaves its share
      // to the others.
      runtime::spawn([queue, &archive_path, &plan, cancel] {
        if (auto own = formats::open_zip_archive(archive_path)) write_from(*own, plan, *queue, cancel);
        std::lock_guard lock(queue->mutex);
        --queue->helpers;
        queue->ended.notify_all();
      });
    } catch (...) {
      std::lock_guard lock(queue->mutex);
      --queue->helpers;
    }
  }
  write_from(archive, plan, *queue, cancel);
  std::unique_lock lock(queue->mutex);
  queue->ended.wait(lock, [&] { return queue->helpers == 0; });
  if (queue->failure) return fail(std::move(queue->failure->second));
  return ok();
}

}  // namespace quendari::import
