/*
 * Follows a running tool session in a spawned task and ends it on the first cause found.
 * watch_terracotta_session moves the session into a shared Watcher, whose run() loops over the
 * stop signals, the child process, a host's LAN worlds and the tool's state answer; finish() then
 * publishes the result and lets the session go. The returned handle shares the active flag and the
 * error text with the task and reaches it through the stop sender and the abort flag.
 */
#include "multiplayer/tool_watcher.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "multiplayer/tool_control.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::json;
using steady = std::chrono::steady_clock;

constexpr int kFailuresTolerated = 3;

// Gives an empty text for a missing key, a value of another type or an answer that is no object,
// so a null body reads as a changed session and not as a failed request.
std::string text_member(const json& answer, const char* key) {
  return answer.is_object() && answer.contains(key) && answer[key].is_string() ? answer[key].get<std::string>()
                                                                              : std::string();
}

struct Watcher {
  ToolSession session;
  ToolWatch watch;
  runtime::WatchReceiver stop;
  runtime::WatchReceiver exit_signal;
  ActiveFlag active;
  SharedErrorText last_error;
  std::shared_ptr<std::atomic<bool>> aborted;

  bool told_to_end() const {
    return aborted->load() || stop.value() || exit_signal.value() ||
           unix_secs_from(watch.clock->now()) >= watch.expires;
  }

  // The message the watch ends with; none for an end that was asked for.
  std::optional<std::string> run() {
    int failures = 0;
    auto next_tick = steady::now();
    for (;;) {
      if (told_to_end()) return std::nullopt;
      if (auto exited = session->child().exited(); exited && *exited) return std::string(kToolEnded);
      if (watch.host && session->lan_check()) {
        if (auto heard = check_lan_worlds(*session->lan_check(), true); !heard) return heard.error();
      }
      const auto now = steady::now();
      if (now < next_tick) {
        // Cut at the check interval so that the child, the expiry and the LAN worlds are looked at
        // between two requests: with 1000 ms and 100 ms, about ten times.
        stop.wait_changed(std::min(watch.check, std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now)));
        continue;
      }
      // Counted from now, not from the last tick, so a slow answer causes no burst of late
      // requests.
      next_tick = now + watch.interval;
      auto answer = terracotta_request(*session, "/state/");
      // An abort raised during the request wins over its answer and leaves no message.
      if (aborted->load()) return std::nullopt;
      if (!answer) {
        if (++failures >= kFailuresTolerated) return std::string(kToolSilent);
        continue;
      }
      failures = 0;
      const auto state = text_member(*answer, "state");
      if (state == "exception") return exception_text(*answer);
      const bool same = watch.host
                            ? state == "host-ok" && text_member(*answer, "room") == watch.expected
                            : state == "guest-ok" && text_member(*answer, "url") == watch.expected;
      if (!same) return std::string(kToolSessionChanged);
    }
  }

  void finish(std::optional<std::string> message) {
    // The message goes in before active turns false, so whoever sees the room inactive finds its
    // final text, if there is one.
    if (auto slot = last_error->lock(); slot) **slot = std::move(message);
    active->store(false);
    if (!aborted->load()) {
      if (auto exited = session->child().exited(); exited && !*exited && !session->base_url().empty())
        (void)guarded_tool_request(*session, "/state/ide");
    }
    session.reset();  // ends the child's group and removes its port file
  }
};

}  // namespace

TerracottaHandle watch_terracotta_session(ToolSession session, ToolWatch watch, runtime::WatchReceiver exit_signal) {
  auto [stop_sender, stop_receiver] = runtime::make_watch(false);
  auto [finished_sender, finished_receiver] = runtime::make_watch(false);
  auto active = make_active_flag();
  auto last_error = std::make_shared<Guarded<std::optional<std::string>>>();
  auto aborted = std::make_shared<std::atomic<bool>>(false);
  // Copied before watch is moved into the Watcher; the handle needs them below.
  const std::string first = watch.first;
  const std::string second = watch.second;
  const auto expires = watch.expires;

  auto watcher = std::make_shared<Watcher>(Watcher{std::move(session), std::move(watch), std::move(stop_receiver),
                                                   std::move(exit_signal), active, last_error, aborted});
  auto finished = std::make_shared<runtime::WatchSender>(std::move(finished_sender));
  runtime::spawn([watcher, finished] {
    watcher->finish(watcher->run());
    // Set after finish(), so a waiter that sees it knows the session has been let go.
    finished->set(true);
  });
  LinkTask task([aborted] { aborted->store(true); }, std::move(finished_receiver));
  return TerracottaHandle(first, second, std::move(active), std::move(last_error), std::move(stop_sender),
                          std::move(task), expires);
}

}  // namespace quendari::multiplayer
