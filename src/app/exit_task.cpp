#include "app/exit_task.hpp"

#include <cstdio>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/exiting_flag.hpp"
#include "multiplayer/link_stop.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "state/state_file.hpp"
#include "update/install_at_exit.hpp"
#include "update/update_runtime.hpp"

namespace quendari::app {

namespace {

using multiplayer::Multiplayer;

std::chrono::steady_clock::time_point steady_now(const state::AppState* st) {
  return st ? st->clock->steady_now() : std::chrono::steady_clock::now();
}

void cancel_jobs_and_joins(state::AppState* st, Multiplayer& mp) {
  if (st) {
    if (auto flags = st->cancel_flags.lock())
      for (auto& [id, flag] : **flags)
        if (flag) flag->store(true);
  }
  if (auto joins = mp.pending_joins.lock())
    for (auto& [instance, flag] : **joins)
      if (flag) flag->store(true);
}

bool jobs_running(state::AppState& st) {
  auto flags = st.cancel_flags.lock();
  return flags && !(*flags)->empty();
}

// A job cut off by the process end would leave its temporary folders (a world
// copy may be gigabytes); cancelled, it removes them itself. The wait is
// short and bounded: what is still left goes at the next start.
void cancel_jobs_and_wait(state::AppState& st) {
  if (auto flags = st.cancel_flags.lock())
    for (auto& [id, flag] : **flags)
      if (flag) flag->store(true);
  const auto deadline = steady_now(&st) + kExitJobWait;
  while (jobs_running(st) && steady_now(&st) < deadline) std::this_thread::sleep_for(st.timeouts.exit_poll);
}

bool preparations_done(Multiplayer& mp) {
  // A table whose lock is unusable counts as empty.
  auto joins = mp.pending_joins.lock();
  if (joins && !(*joins)->empty()) return false;
  auto preparing = mp.preparing.lock();
  return !(preparing && !(*preparing)->empty());
}

Status stop_multiplayer(Multiplayer& mp, state::AppState* st, const Timeouts& t) {
  cancel_jobs_and_joins(st, mp);

  auto deadline = steady_now(st) + t.exit_room_wait;
  while (!preparations_done(mp)) {
    if (steady_now(st) > deadline) return fail(kExitPreparationsPending);
    std::this_thread::sleep_for(t.exit_poll);
  }

  std::vector<multiplayer::P2pHandle> p2p;
  std::vector<multiplayer::TerracottaHandle> terracotta;
  std::vector<runtime::WatchReceiver> servers;
  {
    auto rooms = mp.rooms.lock();
    if (!rooms) return fail(multiplayer::kRoomsLockFailed);
    for (auto& [id, room] : **rooms) {
      room.relay.reset();
      if (room.p2p) p2p.push_back(std::move(*room.p2p));
      room.p2p.reset();
      if (room.terracotta) terracotta.push_back(std::move(*room.terracotta));
      room.terracotta.reset();
      if (auto stop = std::exchange(room.server_stop, std::nullopt)) stop->send();
      if (room.session.mode == "server" && !room.exit_signal.value()) servers.push_back(room.exit_signal);
      room.session.status = "stopping";
    }
  }

  for (auto& handle : p2p) multiplayer::stop_p2p(std::move(handle), t.p2p_stop_wait);
  for (auto& handle : terracotta) multiplayer::stop_terracotta(std::move(handle));

  // Each server has the whole wait from the start of its own; a report that
  // goes away without saying the server ended gives up at once.
  for (auto& ended : servers)
    if (!ended.wait_for_value(true, t.exit_room_wait)) return fail(kExitServerStillSaving);
  auto rooms = mp.rooms.lock();
  if (!rooms) return fail(multiplayer::kRoomsLockFailed);
  for (auto& [id, room] : **rooms) room.session.status = "stopped";
  return ok();
}

void give_up(platform::AppHandle& app, update::UpdateRuntime* runtime, Multiplayer& mp, const std::string& message) {
  if (runtime) runtime->exit_state.exchange(update::kRunning);
  // The launcher stays open: joins must work again.
  mp.shutting_down.store(false);
  (void)app.emit(kMultiplayerShutdownErrorEvent, nlohmann::ordered_json(message));
}

}  // namespace

void exit_task(platform::AppHandle& app, std::optional<int> code) {
  if (auto exiting = app.state<ExitingFlag>()) exiting->flag->store(true);
  auto runtime = app.state<update::UpdateRuntime>();
  auto mp = app.state<Multiplayer>();
  auto st = app.state<state::AppState>();
  Timeouts timeouts = st ? st->timeouts : Timeouts{};
  // New joins are refused from the first moment of the exit.
  if (mp) mp->shutting_down.store(true);

  if (mp && multiplayer::multiplayer_active(*mp)) {
    auto stopped = stop_multiplayer(*mp, st.get(), timeouts);
    if (!stopped) {
      give_up(app, runtime.get(), *mp, stopped.error());
      return;
    }
  }

  if (st) cancel_jobs_and_wait(*st);
  if (st) {
    auto saved = state::persist_state(*st);
    if (!saved) std::fprintf(stderr, "Quendari shutdown save: %s\n", saved.error().c_str());
  }

  if (st && runtime && update::install_update_at_exit(app, *st, *runtime) == update::ExitInstallEnd::process_ending)
    return;

  if (runtime) runtime->exit_state.exchange(update::kExitAllowed);
  app.request_exit(code.value_or(0));
}

}  // namespace quendari::app
