#pragma once
// Asks a Java-edition server for its status the way the game's server list
// does, and reports what it said. Needs no launcher state: the assistant's
// server tool calls it as well.
#include <chrono>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kPingTimedOut = "查询超时，未取得 MC 服务器状态";
inline constexpr const char* kPingConnectFailed = "无法连接服务器，请检查地址、端口和防火墙";
inline constexpr const char* kPingSendFailed = "无法发送服务器状态请求";
inline constexpr const char* kPingLengthIncomplete = "服务器状态响应不完整";
inline constexpr const char* kPingBodyInterrupted = "服务器状态响应中断";

// The report (keys in ascending order) or why there is none. `limit` covers
// resolving the name, connecting, writing and reading (Timeouts::server_status).
Result<nlohmann::json> ping_server(std::string_view address, std::chrono::milliseconds limit);

}  // namespace quendari::multiplayer
