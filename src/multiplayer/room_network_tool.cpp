// The outside tool's way of a hosted room: only the one LAN world announced
// on the selected port is handed to the tool, which then opens a room and
// names its code; the "TVT1-" code carries that room to friends.
#include <thread>

#include <nlohmann/json.hpp>

#include "multiplayer/direct_code.hpp"
#include "multiplayer/join_tool.hpp"
#include "multiplayer/lan_check.hpp"
#include "multiplayer/room_code.hpp"
#include "multiplayer/room_network.hpp"
#include "multiplayer/tool_control.hpp"
#include "multiplayer/tool_session.hpp"
#include "multiplayer/tool_watcher.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;

constexpr const char* kHostProgressLan = "正在确认唯一的局域网世界广播…";
constexpr const char* kHostProgressEntry = "正在建立增强直连入口，不使用数据中继…";

// An answer of an unusable shape gives an empty string, which matches no state in the polling loop
// below and so ends as kHostToolUnexpectedState.
std::string host_state_of(const json& answer) {
  return answer.is_object() && answer.contains("state") && answer["state"].is_string()
             ? answer["state"].get<std::string>()
             : std::string();
}

}  // namespace

Result<HostNetwork> open_tool_network(Multiplayer& mp, state::AppState& state, const RoomNetworkInputs& in) {
  const auto& timeouts = state.timeouts;
  const auto progress = [&](const char* message) {
    // Without an app the steps run the same and the messages are dropped.
    if (in.app) emit_peer_progress(*in.app, in.instance, in.job_id, message);
  };
  progress(kHostProgressLan);
  auto lan = check_lan_broadcast(mp.network, in.cancel, in.port,
                                 {.duration = timeouts.tool_lan_check, .round = timeouts.tool_lan_round, .age = timeouts.tool_lan_age},
                                 state.clock);
  if (!lan) return fail(lan.error());

  progress(kJoinToolProgressInstall);
  auto session = ensure_terracotta(state, in.cancel, tool_session_waits(timeouts), std::move(*lan));
  if (!session) return fail(session.error());
  // From here every way out ends the session (and the LAN listeners with it).
  Q_TRY(check_tool_alive(in.cancel, **session, true));
  progress(kHostProgressEntry);
  auto scanning = guarded_tool_request(**session, "/state/scanning", {{"player", kJoinPlayerName}});
  if (!scanning) return fail(scanning.error());

  // The wait starts once the scanning request has succeeded, so time spent on the LAN check and on
  // getting the tool ready does not count against it.
  const auto deadline = std::chrono::steady_clock::now() + timeouts.tool_host_wait;
  for (;;) {
    Q_TRY(check_tool_alive(in.cancel, **session, true));
    auto answer = terracotta_request(**session, "/state/");
    if (!answer) return fail(answer.error());
    const auto tool_state = host_state_of(*answer);
    if (tool_state == "host-scanning" || tool_state == "host-starting") {
      // The deadline is judged only while the tool still reports scanning or starting. A late
      // "host-ok" is accepted, and the whole wait may overrun by about one poll and one request.
      if (std::chrono::steady_clock::now() > deadline) return fail(kHostToolTimedOut);
      std::this_thread::sleep_for(timeouts.tool_host_poll);
      continue;
    }
    if (tool_state == "exception") return fail(exception_text(*answer));
    if (tool_state != "host-ok") return fail(kHostToolUnexpectedState);
    // Checked again after the answer, because the request itself took time, and no code should be
    // made for a session that has since failed.
    Q_TRY(check_tool_alive(in.cancel, **session, true));
    if (!answer->contains("room") || !(*answer)["room"].is_string()) return fail(kHostToolNoRoom);
    auto room = check_room_code((*answer)["room"].get<std::string>());
    if (!room) return fail(room.error());
    // Computed once and used for both the code and the watch, so the two cannot disagree about
    // when the room ends.
    const auto expires = unix_secs_from(state.clock->now()) + kRoomCodeLifetime;
    auto code = encode_direct_invite(*room, in.version, expires);
    if (!code) return fail(code.error());

    HostNetwork out;
    out.code = *code;
    out.address = "127.0.0.1:" + std::to_string(in.port);
    ToolWatch watch;
    watch.first = out.code;
    watch.second = out.address;
    // The watcher compares against the room as check_room_code returned it, not against the tool's
    // raw text.
    watch.expected = *room;
    watch.expires = expires;
    watch.host = true;
    watch.interval = timeouts.tool_watch_interval;
    watch.check = timeouts.tool_watch_check;
    watch.clock = state.clock;
    // The session moves into the watcher, which the returned HostNetwork holds. That is why this
    // is the one way out that leaves the tool running.
    out.terracotta.emplace(watch_terracotta_session(std::move(*session), std::move(watch), in.exit_signal));
    return out;
  }
}

}  // namespace quendari::multiplayer
