#pragma once
// One encrypted object per world file: a ZIP with the single entry "payload",
// Deflate 9 and WinZip AES-256 under a password only this device derives for
// this content. Archives are cached per device as "<sha256>.zip", so an
// unchanged file is never packed again.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backup/device_key.hpp"
#include "backup/manifest.hpp"
#include "backup/world_collection.hpp"
#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::backup {

inline constexpr const char* kBackupCancelled = "已取消备份";
inline constexpr const char* kPackCancelled = "已取消压缩";
inline constexpr const char* kChangedWhilePacking = "压缩期间存档发生变化，请退出游戏后重试";
inline constexpr const char* kChangedDuringBackup = "备份期间存档发生变化，请退出游戏后重试";
inline constexpr std::string_view kPayloadEntry = "payload";

// SHA-256 of the file in 64 KiB blocks; a set flag (or `stop`) before a block
// ends it with `cancel_text`. Links and special files are refused with the
// system's text.
Result<std::string> sha256_file_hex(const std::filesystem::path& path, const runtime::CancelFlag& cancel,
                                    std::string_view cancel_text, const std::atomic<bool>* stop = nullptr);

// 64 lower-case hex digits of the key derived with the file label + sha256.
Result<std::string> derive_object_password(const DeviceKey& key, std::string_view sha256_hex);

// The cache archive of a content hash.
std::filesystem::path cache_archive_path(const std::filesystem::path& cache_dir, std::string_view sha256_hex);

// Test seams inside packing.
struct PackHooks {
  std::function<void(const std::filesystem::path& file)> on_compress_block;
  std::function<void(const std::filesystem::path& file)> after_pack;
};

// Packs one file (or reuses its cache archive) and answers its record. The
// archive is flushed and in place when this answers.
Result<FileRecord> build_object_payload(const BackupFileEntry& entry, const std::filesystem::path& cache_dir,
                                        const DeviceKey& key, const runtime::CancelFlag& cancel,
                                        const PackHooks& hooks = {});

}  // namespace quendari::backup
