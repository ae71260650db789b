#pragma once
// The exit's handling of a prepared software update: install it when nothing
// else runs, otherwise keep it (with a recorded failure) for the next exit.
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/update_hooks.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {

inline constexpr const char* kUpdateKeptBusy =
    "更新包已保留。本次退出时游戏或任务仍在运行，未安装更新；下次退出时会重试。";
inline constexpr const char* kUpdateKeptLocked = "更新包已保留。本次退出时仍有任务未完成，下次退出时会重试。";
inline constexpr const char* kUpdateVerifyInterrupted = "更新校验任务中断";
inline constexpr const char* kUpdateInstallInterrupted = "更新安装任务中断";
inline constexpr const char* kUpdateStateLockFailed = "更新状态读取失败";

enum class UpdateStepEnd {
  go_on,           // the exit goes on to its final request
  process_ending,  // the installer failed: the process is already being ended with code 0
};

UpdateStepEnd handle_prepared_update(platform::AppHandle& app, state::AppState& st, update::UpdateRuntime& runtime,
                                     update::UpdateHooks& hooks);

}  // namespace quendari::app
