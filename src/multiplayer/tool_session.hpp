#pragma once
// One running copy of the outside tool, started by the launcher: installed
// from the reviewed release when needed, its child bound to the launcher,
// its port file seen, its version and idle state confirmed. At most one
// session exists at a time; a copy the user started by hand is never touched.
// Dropping the session ends the child's group and deletes its port file; the
// per-session folder stays.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "multiplayer/lan_check.hpp"
#include "core/timeouts.hpp"
#include "multiplayer/tool_install.hpp"
#include "net/http_client.hpp"
#include "platform/bound_child.hpp"
#include "state/app_state.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kToolSessionBusy = "已有增强直连会话正在运行或准备，请先断开。";
inline constexpr const char* kToolStandaloneRunning =
    "检测到独立陶瓦进程。请先在陶瓦中结束房间并退出程序；Quendari 不会接管或关闭它。";
inline constexpr const char* kToolLockIsLink = "陶瓦全局锁是符号链接，未启动增强直连。";
inline constexpr const char* kToolLockUnknown = "无法确认现有陶瓦进程状态，请关闭独立陶瓦后重试。";
inline constexpr const char* kToolStartFailed = "无法启动已校验的增强直连组件，请检查系统运行权限。";
inline constexpr const char* kToolExitedAtStart = "增强直连组件未能启动；已有陶瓦或系统限制可能占用了启动入口。";
inline constexpr const char* kToolStartTimeout = "增强直连组件启动超时，已清理本次子进程。";
inline constexpr const char* kToolVersionRefused = "陶瓦组件版本不符合已审核的仅直连版本，已拒绝建立房间。";
inline constexpr const char* kToolNotIdle = "陶瓦组件已有活动会话，已拒绝接管。";
inline constexpr const char* kToolNoAnswer = "增强直连组件未响应。";
inline constexpr const char* kToolRefusedRequest = "增强直连组件拒绝请求，请停止后重试。";
inline constexpr const char* kToolAnswerTooLarge = "增强直连组件响应超过限制。";
inline constexpr const char* kToolAnswerInterrupted = "增强直连组件响应中断。";
inline constexpr const char* kToolAnswerInvalid = "增强直连组件返回了无效响应。";

struct ToolSessionWaits {
  ToolInstallWaits install;
  std::chrono::milliseconds port_file{20000};  // from the child's start
  std::chrono::milliseconds port_poll{100};
  std::chrono::milliseconds control{2000};     // each request to the tool, whole
};
ToolSessionWaits tool_session_waits(const Timeouts& timeouts);

class TerracottaSession {
 public:
  TerracottaSession(const TerracottaSession&) = delete;
  TerracottaSession& operator=(const TerracottaSession&) = delete;
  ~TerracottaSession();

  const std::string& base_url() const { return base_url_; }
  const std::filesystem::path& session_dir() const { return session_dir_; }
  const std::filesystem::path& port_file() const { return port_file_; }
  platform::BoundChild& child() { return child_; }
  const net::Client& client() const { return client_; }
  // Set once, when the tool's port file has been read.
  void set_port(std::uint16_t port) { base_url_ = "http://127.0.0.1:" + std::to_string(port); }
  // A host's LAN-world check, kept running as long as the session.
  const LanCheck* lan_check() const { return lan_check_ ? &*lan_check_ : nullptr; }
  void hold_lan_check(LanCheck check) { lan_check_.emplace(std::move(check)); }

  struct Parts;
  explicit TerracottaSession(Parts parts);

 private:
  platform::BoundChild child_;
  net::Client client_;
  std::string base_url_;
  std::filesystem::path session_dir_;
  std::filesystem::path port_file_;
  std::optional<LanCheck> lan_check_;
  std::shared_ptr<void> slot_;  // the process-wide session slot, released last
};
using ToolSession = std::unique_ptr<TerracottaSession>;

// A ready session, or the first step's message. Refuses before any request
// when this build has no reviewed release. A host hands in its passed
// LAN-world check: its rounds are stop checks of the preparation, and the
// session keeps it.
Result<ToolSession> ensure_terracotta(const state::AppState& state, const runtime::CancelFlag& cancel,
                                      const ToolSessionWaits& waits = {}, std::optional<LanCheck> lan = std::nullopt);

// GET base + path with the query pairs URL-encoded; the answer's JSON (null
// for an empty body) or the tool request's message.
Result<nlohmann::json> terracotta_request(const TerracottaSession& session, std::string_view path,
                                          const std::vector<std::pair<std::string, std::string>>& query = {});

}  // namespace quendari::multiplayer
