#include "multiplayer/join_tool.hpp"

#include <arpa/inet.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "multiplayer/tool_control.hpp"
#include "multiplayer/tool_session.hpp"
#include "multiplayer/tool_watcher.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;
using steady = std::chrono::steady_clock;

// The tool's entry as a checked local port: a bare "127.0.0.1" means the game's default port.
Result<std::uint16_t> local_entry_port(std::string url) {
  if (url == "127.0.0.1") url += ":25565";
  std::string host;
  std::string port_text;
  bool v6 = false;
  if (url.starts_with('[')) {
    const auto close = url.find("]:");
    if (close == std::string::npos) return fail(kJoinToolEntryInvalid);
    host = url.substr(1, close - 1);
    port_text = url.substr(close + 2);
    v6 = true;
  } else {
    const auto colon = url.rfind(':');
    if (colon == std::string::npos) return fail(kJoinToolEntryInvalid);
    host = url.substr(0, colon);
    port_text = url.substr(colon + 1);
  }
  unsigned char buffer[16];
  if (::inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), buffer) != 1) return fail(kJoinToolEntryInvalid);
  // Five digits at most keep stoul from overflowing; a value such as 99999 gets through here and
  // fails the range check below.
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
    return fail(kJoinToolEntryInvalid);
  const unsigned long port = std::stoul(port_text);
  if (port > 65535) return fail(kJoinToolEntryInvalid);
  // Well-formed addresses that are not ours end here: "[::1]:25565" is not local, while
  // "localhost:25565" was already invalid because inet_pton takes numbers only.
  if (v6 || host != "127.0.0.1" || port == 0) return fail(kJoinToolEntryNotLocal);
  return static_cast<std::uint16_t>(port);
}

// A missing or non-text state becomes an empty string, which the join reports as an unexpected
// state.
std::string state_of(const json& answer) {
  return answer.is_object() && answer.contains("state") && answer["state"].is_string()
             ? answer["state"].get<std::string>()
             : std::string();
}

}  // namespace

Result<JoinLink> join_tool_room(state::AppContext& ctx, const Timeouts& timeouts, const std::string& instance,
                                const ToolRoom& room, const runtime::CancelFlag& cancel) {
  emit_peer_progress(ctx.app, instance, "", kJoinToolProgressInstall);
  auto session = ensure_terracotta(*ctx.state, cancel, tool_session_waits(timeouts));
  if (!session) return fail(session.error());
  // From here every way out ends the session.
  Q_TRY(check_tool_alive(cancel, **session));
  auto guesting = guarded_tool_request(**session, "/state/guesting", {{"room", room.room}, {"player", kJoinPlayerName}});
  if (!guesting) return fail(guesting.error());
  emit_peer_progress(ctx.app, instance, "", kJoinToolProgressPunch);

  // Starts after the install, so a slow download does not use up the time for reaching the host.
  const auto deadline = steady::now() + timeouts.tool_join_wait;
  std::string url;
  for (;;) {
    Q_TRY(check_tool_alive(cancel, **session));
    auto answer = terracotta_request(**session, "/state/");
    if (!answer) return fail(answer.error());
    const auto state = state_of(*answer);
    if (state == "guest-starting" || state == "guest-connecting") {
      // Tested only while the tool is still connecting, so a guest-ok that arrives late is still
      // accepted.
      if (steady::now() > deadline) return fail(kJoinToolTimedOut);
      std::this_thread::sleep_for(timeouts.tool_join_poll);
      continue;
    }
    if (state == "exception") return fail(exception_text(*answer));
    if (state != "guest-ok") return fail(kJoinToolUnexpectedState);
    if (!answer->contains("url") || !(*answer)["url"].is_string()) return fail(kJoinToolNoEntry);
    url = (*answer)["url"].get<std::string>();
    auto port = local_entry_port(url);
    if (!port) return fail(port.error());
    switch (probe_local_entry(*port, timeouts.tool_entry_probe)) {
      // Leaves only the switch; the break after it ends the polling loop.
      case EntryProbe::connected: break;
      case EntryProbe::timed_out: return fail(kJoinToolEntryTimeout);
      case EntryProbe::failed: return fail(kJoinToolEntryRefused);
    }
    break;
  }
  // Catches a cancel, or a tool that ended, during the probe.
  Q_TRY(check_tool_alive(cancel, **session));

  ToolWatch watch;
  watch.second = url;
  watch.expected = url;
  watch.expires = room.expires;
  watch.interval = timeouts.tool_watch_interval;
  watch.check = timeouts.tool_watch_check;
  watch.clock = ctx.state->clock;
  // A guest has no server whose end could close the room: a channel nobody will set.
  auto exit_signal = runtime::make_watch(false).second;
  JoinLink link;
  link.network = "terracotta";
  link.address = url;
  link.expires = room.expires;
  link.terracotta.emplace(watch_terracotta_session(std::move(*session), std::move(watch), std::move(exit_signal)));
  return link;
}

}  // namespace quendari::multiplayer
