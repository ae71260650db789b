#pragma once
// The shut-down: stops multiplayer in order (giving hosted servers time to
// save), writes the state, installs a prepared update or keeps it, then lets
// the exit through with the code of the request that started it.
#include <chrono>
#include <optional>

#include "platform/app_handle.hpp"

namespace quendari::app {

inline constexpr const char* kMultiplayerShutdownErrorEvent = "multiplayer-shutdown-error";
inline constexpr const char* kExitPreparationsPending = "正在取消联机准备，请稍后再关闭启动器。";
inline constexpr const char* kExitServerStillSaving =
    "服务端仍在保存，启动器已保留运行。请稍后再关闭，未强制结束 Java。";

// How long cancelled jobs are given to remove their temporaries.
inline constexpr std::chrono::milliseconds kExitJobWait{3000};

// Ends by asking the application to exit, or by giving up (the launcher stays
// open and "multiplayer-shutdown-error" tells the interface why).
void exit_task(platform::AppHandle& app, std::optional<int> code);

}  // namespace quendari::app
