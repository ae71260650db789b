/*
 * Runs one PackJob over a list of files with a few workers and returns the records in input order.
 * Each worker takes the next index under the mutex, packs that file and stores the record at the
 * same index; the first error is kept and stops the job. The caller waits on the latch, since the
 * workers use its locals, then lets job.finish() flush the queued archives before it answers.
 */
#include "backup/pack_backup_files.hpp"

#include <algorithm>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

#include "backup/pack_job.hpp"

namespace quendari::backup {

Result<std::vector<FileRecord>> pack_backup_files(const std::vector<BackupFileEntry>& files,
                                                  const std::filesystem::path& cache_dir, const DeviceKey& key,
                                                  const runtime::CancelFlag& cancel, const PackOptions& options) {
  if (files.empty()) return std::vector<FileRecord>{};
  // One file at a time leaves cores idle; more than eight gains nothing on disks.
  std::size_t workers = options.workers;
  // hardware_concurrency() may return 0 when the count is unknown, so at least one worker is kept.
  if (workers == 0) workers = std::min<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
  workers = std::min(workers, files.size());

  PackJob job(cache_dir, key, cancel, options.hooks);
  std::vector<std::optional<FileRecord>> records(files.size());
  std::mutex mutex;  // the next index, its start event and the first failure
  std::size_t next = 0;
  std::optional<std::string> failure;
  std::latch finished(static_cast<std::ptrdiff_t>(workers));

  for (std::size_t w = 0; w < workers; ++w) {
    runtime::spawn_blocking([&] {
      for (;;) {
        std::size_t index = 0;
        {
          std::lock_guard lock(mutex);
          if (job.stopped() || next >= files.size()) break;
          index = next++;
          if (options.on_file_start) options.on_file_start(index);
        }
        auto record = job.pack(files[index]);
        if (!record) {
          std::lock_guard lock(mutex);
          if (!failure) failure = std::move(record.error());
          job.stop();
          break;
        }
        // No lock: each index belongs to one worker, and the vector never changes size.
        records[index] = std::move(*record);
      }
      finished.count_down();
    });
  }
  finished.wait();

  // Archives finished before a failure stay: the next backup reuses them.
  auto synced = job.finish();
  if (failure) return fail(std::move(*failure));
  if (!synced) return fail(std::move(synced.error()));
  std::vector<FileRecord> out;
  out.reserve(records.size());
  // With no failure each index was taken and packed, so each optional holds a record.
  for (auto& record : records) out.push_back(std::move(*record));
  return out;
}

}  // namespace quendari::backup
