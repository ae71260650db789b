#pragma once
// Restores one snapshot of this device as a new world of a managed instance:
// every object downloaded, checked and decrypted into a private staging
// folder, and only a complete world moved into "saves" under a new name.
#include <functional>
#include <string>

#include "backup/device_key.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace quendari::backup {

inline constexpr const char* kRestoreLabel = "下载并验证存档";
inline constexpr const char* kRestoreUnmanaged = "请将云存档恢复到本应用管理的实例；外部实例保持原样";
inline constexpr const char* kRestoreGameRunning = "请退出目标实例后恢复存档";
inline constexpr const char* kManifestMissing = "存档清单缺失";
inline constexpr const char* kManifestTooLarge = "存档清单大小超限";
inline constexpr const char* kRecordUnsupported = "存档包含不支持的路径或对象";
inline constexpr const char* kDownloadFailed = "下载存档失败";
inline constexpr const char* kObjectMissing = "存档对象不存在或会话已过期";
inline constexpr const char* kDownloadCut = "下载存档中断";
inline constexpr const char* kObjectTooLong = "存档对象超出声明大小";
inline constexpr const char* kObjectShort = "存档对象不完整";
inline constexpr const char* kRestoreTargetExists = "恢复目录已存在，请重试";

inline constexpr std::uint64_t kRestoreMaxTotal = 5'000'000'000;
inline constexpr std::uint64_t kRestoreMaxObject = 525'336'576;

// Test seam: runs just before the staged world is moved into place.
struct RestoreHooks {
  std::function<void(const std::filesystem::path& target)> before_move;
};

Result<std::string> run_backup_restore(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                       const std::string& instance_id, const std::string& snapshot_id,
                                       const runtime::CancelFlag& cancel, const DeviceKey& key,
                                       const RestoreHooks& hooks = {});

}  // namespace quendari::backup
