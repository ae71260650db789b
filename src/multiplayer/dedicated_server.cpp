/*
 * Brings a room's server up in one blocking call that returns at the first step it cannot
 * complete. The operation and world locks are asked for before anything is copied or written, the
 * settings files are in place before the process starts, and the room is recorded before the wait
 * for the start line. Two signals link that wait to the console task: one reports that the server
 * is ready, the other asks it to stop. Both lock guards are locals, so they last until the
 * function returns.
 */
#include "multiplayer/dedicated_server.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <variant>

#include "core/clock.hpp"
#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "install/java_runtime.hpp"
#include "multiplayer/room_network.hpp"
#include "multiplayer/room_registry.hpp"
#include "multiplayer/room_task.hpp"
#include "multiplayer/server_console.hpp"
#include "multiplayer/server_files.hpp"
#include "multiplayer/server_jar.hpp"
#include "multiplayer/start_command.hpp"
#include "multiplayer/tcp_listener.hpp"
#include "multiplayer/world_copy.hpp"
#include "platform/runtime/blocking_work.hpp"
#include "platform/server_process.hpp"
#include "state/file_safety.hpp"
#include "state/jobs.hpp"
#include "state/no_replace_rename.hpp"

namespace quendari::multiplayer {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// The save's folder inside the instance, refused unless it holds a level.dat.
Result<fs::path> hosted_save_folder(const state::Instance& instance, const std::optional<std::string>& world) {
  // An empty name must stop here, because "saves/" with nothing after it would point at the folder
  // that holds the saves.
  if (!world || world->empty()) return fail(kStartWorldMissing);
  const std::string& name = *world;
  // The name has to be a single path component: "world1/region" fails on the slash, and a NUL
  // would cut the path short in system calls.
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return fail(kSaveNameInvalid);
  auto folder = state::confine_relative_path(instance.game_dir, "saves/" + name);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  // The error_code form gives false for a missing folder as well, so an absent save and one
  // without level.dat get the same message.
  if (!fs::is_regular_file(*folder / "level.dat", ec)) return fail(kNotAJavaSave);
  return *folder;
}

// Copies the save once per server folder, through a temporary sibling that
// never stays behind when the copy or the move fails.
Status place_server_world(const fs::path& save, const fs::path& server_folder, const runtime::CancelFlag& cancel) {
  const fs::path world = server_folder / "world";
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as a world already in
  // place. A world from an earlier start is kept with what was played in it.
  if (fs::symlink_status(world, ec).type() != fs::file_type::not_found) return ok();
  // A sibling of "world" stays on the same filesystem, which a rename needs, and the fresh UUID
  // keeps it apart from other copies.
  const fs::path copy = server_folder / ("world-copy-" + new_uuid_v4());
  // The closure holds its own copies of both paths and the flag, so it refers to no local of this
  // function.
  auto copied = runtime::run_blocking<std::monostate>(
      [save, copy, cancel]() -> Result<std::monostate> {
        Q_TRY(copy_world_for_server(save, copy, cancel));
        return std::monostate{};
      },
      kWorldCopyInterrupted);
  if (!copied) {
    (void)state::remove_tree_no_follow(copy);
    return fail(copied.error());
  }
  // If something has appeared at "world" since the check above, the move fails instead of
  // replacing it.
  if (const int error = state::rename_no_replace(copy, world); error != 0) {
    (void)state::remove_tree_no_follow(copy);
    return fail(system_error_text(error));
  }
  return ok();
}

// A port the system has just handed out on 127.0.0.1, free again at once.
Result<std::uint16_t> probe_free_port() {
  // Port 0 lets the system choose. The number is read while the listener still exists, since its
  // end frees the port.
  auto listener = bind_listener(std::string("127.0.0.1"), 0);
  if (!listener) return fail(listener.error());
  return listener->port();
}

Result<UniqueFd> open_console_log(const fs::path& path) {
  // The log is opened twice, for the server's stderr and for the console task; O_APPEND makes each
  // write land at the end, so neither overwrites the other or an earlier run.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return fail(last_system_error());
  return fd;
}

std::string server_start_error_text(const platform::ServerStartError& error) {
  switch (error.kind) {
    case platform::ServerStartError::Kind::input_pipe: return kServerNoInput;
    case platform::ServerStartError::Kind::output_pipe: return kServerNoOutput;
    case platform::ServerStartError::Kind::spawn: break;
  }
  return kServerStartFailed + error.text;
}

// Until the start line, the deadline, a cancel or the console's end.
bool wait_until_server_ready(runtime::WatchReceiver& ready, const runtime::CancelFlag& cancel,
                             const Timeouts& timeouts) {
  const auto deadline = std::chrono::steady_clock::now() + timeouts.server_ready;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    // Deadline and cancel are looked at before readiness, so a server that gets ready after a
    // cancel still counts as not ready.
    if (now >= deadline || runtime::is_cancelled(cancel)) return false;
    if (ready.value()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // No wait is longer than cancel_poll, so a cancel is noticed in time: with 30 ms left and a
    // poll of 100 ms it waits 30. A closed channel means the start line can no longer come.
    if (ready.wait_changed(std::min(left, timeouts.cancel_poll)) == runtime::WatchWait::closed) return false;
  }
}

}  // namespace

Result<HostedServer> host_dedicated_server(const ServerPhase& phase, runtime::WatchSender exit_sender,
                                           const runtime::WatchReceiver& exit_receiver) {
  auto& state = phase.state;
  auto held = state.operation_lock.lock(phase.cancel, state.timeouts.cancel_poll);
  if (!held) return fail(kRoomStartCancelled);

  auto save = hosted_save_folder(phase.instance, phase.request.world);
  if (!save) return fail(save.error());
  // Locked before the server folder is created, so a save that is in use leaves no folder behind.
  auto save_lock = state::lock_world(state, phase.instance.id, *save);
  if (!save_lock) return fail(save_lock.error());

  // The same instance, save and version lead back to the same folder and its world. The world name
  // can be dereferenced because hosted_save_folder refused a missing one.
  const fs::path folder = state.data_dir / "multiplayer" / "servers" /
                          server_folder_name(phase.instance.id, *phase.request.world, phase.version);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(system_error_text(ec.value()));
  Q_TRY(place_server_world(*save, folder, phase.cancel));

  auto jar = fetch_server_jar(state, phase.version, phase.cancel);
  if (!jar) return fail(jar.error());
  auto java = install::ensure_java_runtime(state, jar->java_major, true, phase.cancel);
  if (!java) return fail(java.error());
  auto memory = phase.mp.machine_memory();
  if (!memory) return fail(memory.error());
  const std::uint32_t memory_mb = server_memory_mb(phase.request.memory_mb, *memory);

  std::uint16_t port = phase.request.port;
  if (port == 0) {
    auto probed = probe_free_port();
    if (!probed) return fail(probed.error());
    port = *probed;
  }
  // Both files are written anew at each start, so the port and limits of this request replace the
  // last ones.
  Q_TRY(state::write_file_atomically(folder / "eula.txt", kEulaText));
  Q_TRY(state::write_file_atomically(
      folder / "server.properties",
      server_properties_text(phase.request.network, port, phase.request.max_players, phase.request.offline_identity)));

  state::start_job_step(phase.app, phase.job_id, kStepGamePort);
  const fs::path log_path = folder / "console.log";
  auto error_log = open_console_log(log_path);
  if (!error_log) return fail(error_log.error());
  platform::ServerCommand command;
  command.program = *java;
  command.args = {"-Xmx" + std::to_string(memory_mb) + "M", "-Xms256M", "-jar", jar->path.string(), "nogui"};
  command.cwd = folder;
  command.stderr_fd = error_log->get();
  auto process = platform::ServerProcess::start(command);
  if (!process) return fail(server_start_error_text(process.error()));
  // The server has its own copy of this descriptor by now, so the launcher's can be closed.
  error_log->reset();
  // A failure here does not end the start: the console then runs with an empty log descriptor.
  auto console_log = open_console_log(log_path);

  auto [ready_sender, ready_receiver] = runtime::make_watch(false);
  auto [stop_sender, stop_receiver] = runtime::make_one_shot();
  MultiplayerSession record;
  record.id = phase.job_id;
  record.instance = phase.request.instance;
  record.mode = phase.request.mode;
  record.network = phase.request.network;
  record.address = "127.0.0.1:" + std::to_string(port);
  record.directory = folder.string();
  record.status = "preparing";
  record.expires = unix_secs_from(state.clock->now()) + kRoomCodeLifetime;
  // The process moves in first and the three descriptors start empty; the pipes are then taken
  // from the process where it now lives.
  ServerConsole console{std::move(*process), UniqueFd(),  UniqueFd(), UniqueFd(),
                        stop_receiver,       std::move(ready_sender), std::move(exit_sender)};
  console.input = console.process.take_input();
  console.output = console.process.take_output();
  if (console_log) console.log = std::move(*console_log);
  // The entry holds the stop line before the console task can act on it;
  // when recording fails the dropped line stops the server again.
  auto recorded = insert_room(phase.mp, phase.job_id, RoomEntry(record, std::move(stop_sender), exit_receiver));
  // Started even when recording failed, because it is the console task that notices the dropped
  // stop line and passes the stop on.
  start_server_console(std::move(console));
  if (!recorded) return fail(recorded.error());

  if (wait_until_server_ready(ready_receiver, phase.cancel, state.timeouts)) return HostedServer{port, folder};
  if (auto rooms = phase.mp.rooms.lock()) {
    if (auto* room = find_room(**rooms, phase.job_id)) {
      room->session.status = "stopping";
      room->session.error = kServerNotReadyError;
      // Taking the sender out of the entry means the stop is sent from here at most once, under
      // the same lock that sets the status.
      if (auto stop = std::exchange(room->server_stop, std::nullopt)) stop->send();
    }
  }
  return fail(kServerNotReadyFailure + state::display_path(log_path));
}

}  // namespace quendari::multiplayer
