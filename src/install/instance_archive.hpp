#pragma once
// Moving an instance out of the list and back. Only the list changes: the
// game folder and its runtime files stay where they are, and each archiving
// leaves its own record file in "archives".
#include <string_view>

#include "core/result.hpp"
#include "state/app_state.hpp"
#include "state/command_rejections.hpp"

namespace quendari::install {

inline constexpr const char* kArchiveBusy = "任务正在执行，请稍后再移出实例。";
inline constexpr const char* kArchiveRunning = "请先停止游戏，再移出列表。";
using state::kProcessLockFailed;
inline constexpr const char* kNoArchivedRecord = "没有找到移出的实例记录";
inline constexpr const char* kArchivedFolderGone = "实例目录已不存在，请从备份恢复游戏文件。";

// Refuses at once while another file-changing operation runs.
Status archive_instance(state::AppState& state, std::string_view id);
Status restore_instance(state::AppState& state, std::string_view id);

}  // namespace quendari::install
