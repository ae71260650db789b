#include "import/pack_entry_writers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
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

struct EntryWriters::Shared {
  fs::path archive_path;
  runtime::CancelFlag cancel;
  std::mutex mutex;
  std::condition_variable queued;    // an entry was added, or the writers are closing
  std::condition_variable finished;  // an entry was written, or a thread ended
  std::deque<PlannedEntry> entries;  // every entry queued; a deque keeps them in place while it grows
  std::size_t next = 0;              // the next entry to take
  std::size_t written = 0;           // entries taken and done with
  std::size_t threads = 0;           // threads still running
  bool closing = false;
  std::optional<std::pair<std::size_t, std::string>> failure;  // the earliest, by queue position
};

namespace {

using Shared = EntryWriters::Shared;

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
  // Only starts writing the file out, so that the one flush of the folder at
  // the end finds most of it on the disk already; that flush is what makes it
  // durable. A file system that cannot is simply flushed later.
  (void)::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(out.release()) != 0) return fail(last_system_error());
  if (written != entry.size) return fail(kPackEntrySizeMismatch);
  return ok();
}

// Takes entries in queue order and writes them. `wait_for_more`: a writing
// thread, which waits for entries until the writers close; else the caller,
// which stops when none is left to take.
void write_entries(const formats::ZipArchive& archive, Shared& shared, bool wait_for_more) {
  const std::unique_ptr<char[]> buffer(new char[kPackExtractBuffer]);
  std::unique_lock lock(shared.mutex);
  for (;;) {
    if (wait_for_more) {
      shared.queued.wait(lock, [&] { return shared.closing || shared.failure || shared.next < shared.entries.size(); });
    }
    if (shared.failure || shared.next >= shared.entries.size()) return;
    const std::size_t position = shared.next++;
    const PlannedEntry& entry = shared.entries[position];
    lock.unlock();
    auto done = runtime::is_cancelled(shared.cancel) ? fail(kPackInstallCancelled)
                                                     : copy_entry(archive, entry, buffer.get());
    lock.lock();
    if (!done && (!shared.failure || position < shared.failure->first)) {
      shared.failure.emplace(position, std::move(done.error()));
    }
    ++shared.written;
    shared.finished.notify_all();
  }
}

}  // namespace

EntryWriters::EntryWriters(const fs::path& archive_path, const runtime::CancelFlag& cancel)
    : shared_(std::make_shared<Shared>()) {
  shared_->archive_path = archive_path;
  shared_->cancel = cancel;
  for (std::size_t i = 0; i < kPackExtractThreads; ++i) {
    {
      std::lock_guard lock(shared_->mutex);
      ++shared_->threads;
    }
    try {
      runtime::spawn([shared = shared_] {
        if (auto own = formats::open_zip_archive(shared->archive_path)) write_entries(*own, *shared, true);
        std::lock_guard lock(shared->mutex);
        --shared->threads;
        shared->finished.notify_all();
      });
    } catch (...) {
      // Fewer threads: the caller writes what they leave.
      std::lock_guard lock(shared_->mutex);
      --shared_->threads;
    }
  }
}

EntryWriters::~EntryWriters() {
  std::unique_lock lock(shared_->mutex);
  shared_->closing = true;
  // Nothing queued is started any more: the extraction is over.
  shared_->entries.resize(shared_->next);
  shared_->queued.notify_all();
  shared_->finished.wait(lock, [&] { return shared_->threads == 0; });
}

Status EntryWriters::add(PlannedEntry entry) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->failure) return fail(shared_->failure->second);
  shared_->entries.push_back(std::move(entry));
  shared_->queued.notify_one();
  return ok();
}

Status EntryWriters::write_queued(const formats::ZipArchive& archive) {
  write_entries(archive, *shared_, false);
  std::unique_lock lock(shared_->mutex);
  // Every entry is taken now; the threads finish theirs.
  shared_->finished.wait(lock, [&] { return shared_->written == shared_->next; });
  if (shared_->failure) return fail(shared_->failure->second);
  return ok();
}

}  // namespace quendari::import
