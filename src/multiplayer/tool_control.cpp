/*
 * Guards and helpers around a running tool session. A control request is sent only after the child
 * process is found running and the port in the session's base URL is a valid number. Between
 * requests, the alive check reports cancellation, the child's end and, on demand, the state of the
 * LAN worlds. The rest turns exception codes into user texts, tests the local entry with a bounded
 * TCP connect and passes progress to the app's listeners.
 */
#include "multiplayer/tool_control.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "state/jobs.hpp"

namespace quendari::multiplayer {

// Cancellation is looked at first, so a user who cancels sees that text even if the child has
// ended as well. The LAN check comes last and applies only to a session that has one.
Status check_tool_alive(const runtime::CancelFlag& cancel, TerracottaSession& session, bool lan_check) {
  if (runtime::is_cancelled(cancel)) return fail(kToolCancelled);
  auto exited = session.child().exited();
  if (!exited) return fail(exited.error());
  if (*exited) return fail(kToolGone);
  if (lan_check && session.lan_check()) return check_lan_worlds(*session.lan_check(), true);
  return ok();
}

Result<nlohmann::json> guarded_tool_request(TerracottaSession& session, std::string_view path,
                                            const std::vector<std::pair<std::string, std::string>>& query) {
  // Once the child has exited, another process could be listening on its port, so the request is
  // refused before anything is sent.
  auto exited = session.child().exited();
  if (!exited) return fail(exited.error());
  if (*exited) return fail(kToolNotOurs);
  const auto& base = session.base_url();
  std::string_view port = std::string_view(base).substr(base.rfind(':') + 1);
  if (port.starts_with('+')) port.remove_prefix(1);
  unsigned value = 0;
  bool valid = !port.empty();
  // Once false, the flag stays false, so whatever the number becomes afterwards no longer matters.
  // For "65536" it grows 6, 65, 655, 6553, 65536 and the last step fails the limit.
  for (char c : port) {
    valid = valid && c >= '0' && c <= '9';
    value = value * 10 + static_cast<unsigned>(c - '0');
    valid = valid && value <= 65535;
  }
  if (!valid) return fail(kToolPortInvalid);
  return terracotta_request(session, path, query);
}

std::string exception_text(const nlohmann::json& answer) {
  // A parsed non-negative number is unsigned; one built in code may be signed.
  const bool known = answer.is_object() && answer.contains("type") && answer["type"].is_number_integer() &&
                     (answer["type"].is_number_unsigned() || answer["type"].get<std::int64_t>() >= 0);
  // A missing, negative or non-integer type becomes 99, which falls through to the general text at
  // the end.
  const auto type = known ? answer["type"].get<std::uint64_t>() : 99;
  if (type <= 1) return "无法与房主建立直连。可重试或明确选择中继模式；本次未转发游戏数据。";
  if (type <= 3) return "增强直连网络子进程已退出，请重试。";
  if (type == 4) return "游戏局域网端口已关闭，请重新进入世界并开放到局域网。";
  return "增强直连会话校验失败，请停止后重新创建。";
}

EntryProbe probe_local_entry(std::uint16_t port, std::chrono::milliseconds limit) {
  // Non-blocking, so connect returns at once and poll below sets how long the wait may last.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return EntryProbe::failed;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EntryProbe answer = EntryProbe::failed;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    answer = EntryProbe::connected;
  } else if (errno == EINPROGRESS) {
    // The socket turns writable when the connect has finished, whether it succeeded or not.
    // SO_ERROR tells which: a refused connection also ends the wait but leaves a nonzero error,
    // and the answer stays failed.
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    int error = 0;
    socklen_t size = sizeof error;
    if (ready == 0) {
      answer = EntryProbe::timed_out;
    } else if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      answer = EntryProbe::connected;
    }
  }
  ::close(fd);
  return answer;
}

void emit_peer_progress(platform::AppHandle& app, const std::string& instance, const std::string& job,
                        const std::string& message) {
  nlohmann::ordered_json payload = {{"instance", instance}, {"job", job}, {"message", message}};
  (void)app.emit(kPeerProgressEvent, payload);
  // An empty job id means that no job is being tracked, so only the event goes out.
  if (!job.empty()) state::emit_job_progress(app, job, message, 0, 1, false, std::nullopt);
}

}  // namespace quendari::multiplayer
