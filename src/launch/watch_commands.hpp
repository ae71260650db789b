#pragma once
// Two commands on a running or finished game: asking it to close, and the end
// of its run log.
#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"
#include "state/command_rejections.hpp"

namespace quendari::launch {

using state::kProcessLockFailed;
inline constexpr const char* kNotRunning = "这个实例没有运行";
inline constexpr const char* kStopNotRecorded = "无法记录停止请求";
inline constexpr const char* kStopFailed = "未能停止游戏进程，请在游戏内保存并退出。";
inline constexpr const char* kNoRunLog = "这个实例还没有运行日志。";
inline constexpr std::size_t kRunLogTail = 65536;

// stop_instance {id}: SIGTERM to the game's group; null, or a message.
Result<nlohmann::ordered_json> stop_instance_command(state::AppContext& ctx, const nlohmann::json& args);
// read_logs {id}: the last 64 KiB of the run log as text.
Result<nlohmann::ordered_json> read_logs_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::launch
