#pragma once
// The shared state of one packing run: the cache folder's batch of finished
// archives waiting for their sync, the contents already packed or in flight,
// and the stop signal after a first failure. Used by build_object_payload for
// one file and by pack_backup_files for a world.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/object_payload.hpp"

namespace quendari::backup {

// Finished ".partial" archives wait here until one syncfs of the cache folder
// has made them durable; only then do they get their final names, so a
// cached name always stands for a complete archive on disk.
class ArchiveBatch {
 public:
  explicit ArchiveBatch(std::filesystem::path cache_dir) : cache_dir_(std::move(cache_dir)) {}
  // Queues an archive; syncs and renames the batch once it is full.
  Status add(std::filesystem::path partial, std::filesystem::path final_name, std::uint64_t bytes);
  // Syncs and renames whatever is queued.
  Status flush();

  static constexpr std::size_t kMaxArchives = 256;
  static constexpr std::uint64_t kMaxBytes = 64ull * 1024 * 1024;

 private:
  std::filesystem::path cache_dir_;
  std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pending_;
  std::uint64_t pending_bytes_ = 0;
};

struct PackedObject {
  std::string name;  // SHA-256 of the archive
  std::uint64_t size = 0;
};

class PackJob {
 public:
  PackJob(std::filesystem::path cache_dir, const DeviceKey& key, runtime::CancelFlag cancel, PackHooks hooks)
      : cache_dir_(std::move(cache_dir)), key_(key), cancel_(std::move(cancel)), hooks_(std::move(hooks)),
        batch_(cache_dir_) {}

  Result<FileRecord> pack(const BackupFileEntry& entry);
  // Running files give up within a block; nothing new should start.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_.load(); }
  // Makes every finished archive durable and puts it in place.
  Status finish() { return batch_.flush(); }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<PackedObject>> outcome;
  };

  Result<PackedObject> object_for(const BackupFileEntry& entry, const std::string& sha256,
                                  std::uint64_t size);
  Result<PackedObject> produce(const BackupFileEntry& entry, const std::string& sha256, std::uint64_t size);

  std::filesystem::path cache_dir_;
  const DeviceKey& key_;
  runtime::CancelFlag cancel_;
  PackHooks hooks_;
  ArchiveBatch batch_;
  std::atomic<bool> stopped_{false};
  std::mutex slots_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace quendari::backup
