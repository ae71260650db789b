#pragma once
// The exit's handling of a prepared package: installed when nothing else
// runs, otherwise kept (with a recorded failure) for the next exit.
#include "platform/app_handle.hpp"
#include "state/app_state.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update {

inline constexpr const char* kUpdateKeptBusy =
    "更新包已保留。本次退出时游戏或任务仍在运行，未安装更新；下次退出时会重试。";
inline constexpr const char* kUpdateKeptLocked = "更新包已保留。本次退出时仍有任务未完成，下次退出时会重试。";

enum class ExitInstallEnd {
  go_on,           // the exit goes on to its final request
  process_ending,  // the installer failed: the process is already being ended with code 0
};

ExitInstallEnd install_update_at_exit(platform::AppHandle& app, state::AppState& st, UpdateRuntime& runtime);

}  // namespace quendari::update
