#pragma once
// A room's dedicated server: the save copied into a folder of its own, the
// official server JAR, a Java for it, its memory, port and files, the server
// process with its console task, the room recorded as "preparing", and the
// wait until the server has started. Never ended by force: a server that does
// not become ready is asked to save and stop.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/start_request.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime/channels.hpp"
#include "state/app_state.hpp"
#include "state/records.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kSaveNameInvalid = "存档名称无效";
inline constexpr const char* kNotAJavaSave = "这不是可用的 Java 世界存档";
inline constexpr const char* kWorldCopyInterrupted = "存档复制中断";
inline constexpr const char* kServerStartFailed = "服务端无法启动：";
inline constexpr const char* kServerNoInput = "无法创建服务端控制输入";
inline constexpr const char* kServerNoOutput = "无法读取服务端日志";
inline constexpr const char* kServerNotReadyError = "服务端尚未就绪，已请求保存退出";
inline constexpr const char* kServerNotReadyFailure = "服务端未就绪；已请求保存退出。请查看 ";

struct HostedServer {
  std::uint16_t port = 0;
  std::filesystem::path folder;
};

// Everything the server phase is handed by the room's session task.
struct ServerPhase {
  platform::AppHandle& app;
  state::AppState& state;
  Multiplayer& mp;
  const StartRequest& request;
  const state::Instance& instance;
  const std::string& version;
  const std::string& job_id;
  const runtime::CancelFlag& cancel;
};

// The room's exit channel: the sending end goes to the console task, a
// receiving end into the room's entry.
Result<HostedServer> host_dedicated_server(const ServerPhase& phase, runtime::WatchSender exit_sender,
                                           const runtime::WatchReceiver& exit_receiver);

}  // namespace quendari::multiplayer
