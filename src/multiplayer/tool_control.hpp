#pragma once
// Speaking to a running tool session: the checks that guard every control
// request (the child is still ours and alive), the texts of the tool's
// exception codes, the test connection to its local entry and the progress
// event of a tool room.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "multiplayer/tool_session.hpp"
#include "platform/app_handle.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kToolGone = "增强直连组件已退出，请检查组件日志后重试。";
inline constexpr const char* kToolNotOurs = "无法确认陶瓦接口属于本次子进程，已拒绝控制会话。";
inline constexpr const char* kToolPortInvalid = "组件端口无效。";
inline constexpr const char* kPeerProgressEvent = "multiplayer-peer-progress";

// The cancel flag, then whether the child still runs; with `lan_check`, a
// host session's LAN-world check as its last round.
Status check_tool_alive(const runtime::CancelFlag& cancel, TerracottaSession& session, bool lan_check = false);

// terracotta_request, once the child is known to be ours and running and its port valid.
Result<nlohmann::json> guarded_tool_request(TerracottaSession& session, std::string_view path,
                                            const std::vector<std::pair<std::string, std::string>>& query = {});

// The user's text for an "exception" state's "type".
std::string exception_text(const nlohmann::json& answer);

enum class EntryProbe { connected, timed_out, failed };
// A TCP connection to 127.0.0.1 and the port within `limit`, closed at once.
EntryProbe probe_local_entry(std::uint16_t port, std::chrono::milliseconds limit);

// "multiplayer-peer-progress" {"instance", "job", "message"}; with a job also its progress.
void emit_peer_progress(platform::AppHandle& app, const std::string& instance, const std::string& job,
                        const std::string& message);

}  // namespace quendari::multiplayer
