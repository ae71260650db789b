#pragma once
// The guest's way in through the outside tool: a session of the tool joins
// the room, the launcher waits for the tool's local entry, tests it and
// leaves the session to a watcher. Never falls back to another transport.
#include <string>

#include "core/result.hpp"
#include "multiplayer/join_code.hpp"
#include "multiplayer/join_link.hpp"
#include "core/timeouts.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kJoinToolTimedOut =
    "增强直连尝试已超时。限制性 NAT、UDP 屏蔽或防火墙可能阻止直连；可重试或明确选择中继模式。";
inline constexpr const char* kJoinToolNoEntry = "增强直连没有返回本机入口。";
inline constexpr const char* kJoinToolEntryInvalid = "增强直连返回的本机地址无效。";
inline constexpr const char* kJoinToolEntryNotLocal = "增强直连返回的地址不是本机入口。";
inline constexpr const char* kJoinToolEntryTimeout = "增强直连本机入口连接超时。";
inline constexpr const char* kJoinToolEntryRefused = "增强直连本机入口不可连接。";
inline constexpr const char* kJoinToolUnexpectedState = "增强直连组件没有进入预期的加入状态。";
inline constexpr const char* kJoinToolProgressInstall = "正在下载或复核增强直连组件…";
inline constexpr const char* kJoinToolProgressPunch = "正在发现房主并尝试 UDP 打洞…";
inline constexpr const char* kJoinPlayerName = "Quendari";

Result<JoinLink> join_tool_room(state::AppContext& ctx, const Timeouts& timeouts, const std::string& instance,
                                const ToolRoom& room, const runtime::CancelFlag& cancel);

}  // namespace quendari::multiplayer
