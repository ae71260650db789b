#pragma once
// One cloud snapshot of one world: pack every world file into its object,
// check that the world held still, seal the manifest and preview, announce
// the snapshot, upload what the service lacks in chunks of at most 1 MiB
// (resuming where it stopped), and commit.
#include <functional>
#include <string>

#include "backup/device_key.hpp"
#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "state/command_rejections.hpp"

namespace quendari::backup {

inline constexpr const char* kPackingLabel = "逐文件压缩并加密存档";
inline constexpr const char* kUploadingLabel = "上传加密存档";
inline constexpr const char* kGameRunningBackup = "请先保存并退出游戏，再进行一致的存档备份";
inline constexpr const char* kNothingToBackUp = "没有可备份的存档文件";
inline constexpr const char* kFileListChanged = "备份期间文件列表发生变化，请退出游戏后重试";
inline constexpr const char* kFileChangedAfterPacking = "备份期间存档被修改，请退出所有使用此目录的游戏后重试";
using state::kProcessLockFailed;

// Test seam between packing and the second look at the world.
struct UploadHooks {
  std::function<void()> after_pack;
};

// Answers the summary text or the failure. Blocks its (task) thread.
Result<std::string> run_backup_upload(state::AppState& state, platform::AppHandle& app, const std::string& job_id,
                                      const std::string& instance_id, const std::string& world,
                                      const runtime::CancelFlag& cancel, const DeviceKey& key,
                                      const UploadHooks& hooks = {});

}  // namespace quendari::backup
