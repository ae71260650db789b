#pragma once
// Packs a world's files on several blocking workers. Records come back in
// collection order; content already packed or in flight in this job shares one
// archive; finished archives are made durable with one syncfs per batch and
// then renamed into the cache. After the first failure nothing new starts,
// running files stop within a block, and that failure is the answer.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "backup/object_payload.hpp"

namespace quendari::backup {

struct PackOptions {
  // Called as file i starts (in order of i).
  std::function<void(std::size_t index)> on_file_start;
  std::size_t workers = 0;  // 0: min(8, hardware threads)
  PackHooks hooks;
};

Result<std::vector<FileRecord>> pack_backup_files(const std::vector<BackupFileEntry>& files,
                                                  const std::filesystem::path& cache_dir, const DeviceKey& key,
                                                  const runtime::CancelFlag& cancel, const PackOptions& options = {});

}  // namespace quendari::backup
