#pragma once
// The watcher of a running tool room: once a second it asks the tool for its
// state and ends the session when the tool left the room, stopped answering
// three times in a row, reported an exception or ended, when the room expired
// or its server ended, or when it is told to stop. At its end the tool is
// asked to go idle (while it still runs) and its process is ended.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.hpp"
#include "multiplayer/link_handles.hpp"
#include "multiplayer/tool_session.hpp"
#include "platform/runtime/channels.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kToolEnded = "增强直连组件已退出。";
inline constexpr const char* kToolSilent = "增强直连组件连续未响应，已断开本次连接。";
inline constexpr const char* kToolSessionChanged = "增强直连组件会话已变化，已停止本次连接。";

struct ToolWatch {
  std::string first;     // the host's room code, or empty for a guest
  std::string second;    // the local address: the host's game, or the guest's entry
  std::string expected;  // host: the room code; guest: the entry's address as the tool reported it
  std::uint64_t expires = 0;
  bool host = false;
  std::chrono::milliseconds interval{1000};
  std::chrono::milliseconds check{100};
  std::shared_ptr<Clock> clock = system_clock();
};

// Starts the watcher on the shared runtime and answers the room's handle at once.
TerracottaHandle watch_terracotta_session(ToolSession session, ToolWatch watch, runtime::WatchReceiver exit_signal);

}  // namespace quendari::multiplayer
