#pragma once
// Sends the objects the service does not fully hold, at most four at once, in
// chunks of at most 1 MiB read from the cache archives.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "backup/backup_service.hpp"
#include "backup/manifest.hpp"

namespace quendari::backup {

inline constexpr const char* kUploadCancelled = "已取消上传";
inline constexpr const char* kResumeOffsetInvalid = "服务器返回了无效续传偏移";
inline constexpr const char* kShortArchive = "early eof";
inline constexpr const char* kUploadInterrupted = "云存档上传中断";
inline constexpr const char* kChunkOffsetInvalid = "上传偏移无效";
inline constexpr const char* kChunkProgressInvalid = "服务器上传进度无效，请重新备份以续传";
inline constexpr std::uint64_t kChunkBytes = 1'048'576;
inline constexpr std::size_t kParallelUploads = 4;
inline constexpr int kChunkAttempts = 3;

struct UploadPlan {
  std::filesystem::path cache_dir;
  std::vector<FileRecord> uploads;  // distinct objects, first record of each
  std::uint64_t total = 0;
};

// The records with distinct object names, in record order, and their total.
UploadPlan plan_uploads(const std::filesystem::path& cache_dir, const std::vector<FileRecord>& records);

// Uploads every object of the plan from the offsets the prepare answer gives.
// `progress` gets the bytes the service holds after each acknowledged chunk.
// The first failure stops the other uploads, which are waited for.
Status upload_objects(const BackupSession& session, const UploadPlan& plan, const nlohmann::json& prepare_answer,
                      const runtime::CancelFlag& cancel, const std::function<void(std::uint64_t)>& progress);

}  // namespace quendari::backup
