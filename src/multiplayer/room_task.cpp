/*
 * Starts a multiplayer room on a background task and reports how it ended. The task obtains a
 * local game port, from the companion mod in world mode and from a dedicated server otherwise,
 * stores a "preparing" record, opens the network and then completes the record under the rooms
 * lock. The job id doubles as the room id, which is how the entry is found again. Success and
 * failure both lead to a final job progress event and the removal of the cancel flag.
 */
#include "multiplayer/room_task.hpp"

#include <nlohmann/json.hpp>

#include "install/instance_version.hpp"
#include "multiplayer/bridge_client.hpp"
#include "multiplayer/bridge_file.hpp"
#include "multiplayer/dedicated_server.hpp"
#include "multiplayer/room_network.hpp"
#include "multiplayer/room_registry.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::multiplayer {
namespace {

// World mode: the running world opened to the LAN by the companion mod, or
// the port the host typed when the mod cannot be reached.
Result<std::uint16_t> open_world_to_lan(state::AppState& state, const StartRequest& request) {
  // Called on the spot so that an unknown instance, a missing endpoint and a failed request end in
  // one Result and share the fallback below.
  auto bridge_answer = [&]() -> Result<nlohmann::ordered_json> {
    auto instance = state::instance_by_id(state, request.instance);
    if (!instance) return fail(instance.error());
    auto endpoint = bridge_endpoint(instance->game_dir);
    if (!endpoint) return fail(endpoint.error());
    return bridge_request(endpoint->base + "/v1/lan/open", nlohmann::json::object(), state.timeouts.bridge_post);
  }();
  if (!bridge_answer) {
    // Port 0 means that none was typed. With 25565 typed and the mod out of reach, the room uses
    // 25565 unchecked by the mod.
    if (request.port != 0) return request.port;
    return fail(bridge_answer.error() + kBridgeNoPortSuffix);
  }
  const auto& answer = *bridge_answer;
  // A mod that answers with a refusal is final: the typed port is not tried. An answer without a
  // boolean "ok" is judged by its port alone.
  if (answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean() && !answer["ok"].get<bool>()) {
    const auto error = answer.contains("error") && answer["error"].is_string() ? answer["error"].get<std::string>()
                                                                                : std::string(kBridgeEnterWorld);
    return fail(kBridgeLanRefused + error);
  }
  if (answer.is_object() && answer.contains("port") && answer["port"].is_number_integer()) {
    const auto port = answer["port"].get<std::int64_t>();
    // The range is checked before narrowing, since 70000 cast to 16 bits would become port 4464.
    if (port >= 1 && port <= 65535) return static_cast<std::uint16_t>(port);
  }
  return fail(kBridgeNoLanPort);
}

}  // namespace

Result<MultiplayerSession> run_room_session(platform::AppHandle& app, state::AppState& state, Multiplayer& mp,
                                            const StartRequest& request, const std::string& job_id,
                                            const runtime::CancelFlag& cancel) {
  auto instance = state::instance_by_id(state, request.instance);
  if (!instance) return fail(instance.error());
  auto version = install::detect_instance_game_version(state, *instance);
  if (!version) return fail(version.error());
  // Nobody sets it in world mode; its sender goes when this task ends.
  auto [exit_sender, exit_receiver] = runtime::make_watch(false);
  state::start_job_step(app, job_id, kStepComponents);

  std::uint16_t port = 0;
  std::optional<std::string> directory;
  if (request.mode == "world") {
    // World mode looks at the cancel flag here, before the mod is asked to open anything; the
    // other branch hands the flag to host_dedicated_server.
    if (runtime::is_cancelled(cancel)) return fail(kRoomStartCancelled);
    state::start_job_step(app, job_id, kStepGamePort);
    auto opened = open_world_to_lan(state, request);
    if (!opened) return fail(opened.error());
    port = *opened;
  } else {
    // The sending end of the exit signal moves to the server side, while the receiver stays here
    // for the record and the network setup.
    auto server = host_dedicated_server({app, state, mp, request, *instance, *version, job_id, cancel},
                                        std::move(exit_sender), exit_receiver);
    if (!server) return fail(server.error());
    port = server->port;
    directory = server->folder.string();
  }

  MultiplayerSession record;
  record.id = job_id;
  record.instance = request.instance;
  record.mode = request.mode;
  record.network = request.network;
  // A loopback address stands in the record until the network supplies the one to publish.
  record.address = "127.0.0.1:" + std::to_string(port);
  record.directory = directory;
  record.status = "preparing";
  record.expires = unix_secs_from(state.clock->now()) + kRoomCodeLifetime;
  // No rooms lock is held between this call and the one after open_room_network, so the table
  // stays usable during the network setup. For an entry that already exists, nullopt leaves its
  // stop line alone.
  Q_TRY(upsert_session(mp, record, std::nullopt, exit_receiver));

  state::start_job_step(app, job_id, kStepNetwork);
  RoomNetworkInputs in{*version,      request.address, cancel,  port,          request.instance, job_id,
                       request.network, request.max_players, request.p2p_method, exit_receiver, record.expires};
  in.app = &app;
  auto network = open_room_network(mp, state, in);

  auto rooms = mp.rooms.lock();
  if (!rooms) return fail(kRoomsLockFailed);
  // Looked up afresh because the entry may have been removed while the lock was free.
  auto* room = find_room(**rooms, job_id);
  if (!network) {
    if (room) {
      // The failed room stays in the table with its error, so that list_sessions still shows it.
      room->session.status = "network-error";
      room->session.error = network.error();
      // Emptying the field as the sender is taken means the stop is sent once, and
      // has_server_stop_line no longer counts this entry.
      if (auto stop = std::exchange(room->server_stop, std::nullopt)) stop->send();
    }
    return fail(network.error());
  }
  if (!room) return fail(kRoomStateLost);  // the new handles go with `network`
  room->session.code = network->code;
  room->session.address = network->address;
  room->session.status = "running";
  // Terracotta's own expiry replaces the default lifetime. It has to be read before the handle is
  // moved into the room below.
  if (network->terracotta) room->session.expires = network->terracotta->expires();
  room->relay = std::move(network->relay);
  room->p2p = std::move(network->p2p);
  room->terracotta = std::move(network->terracotta);
  return room->session;
}

void start_room_task(platform::AppHandle& app, std::shared_ptr<state::AppState> state,
                     std::shared_ptr<Multiplayer> mp, StartRequest request, std::string job_id,
                     runtime::CancelFlag cancel) {
  // `app` is captured as a plain pointer and must outlive the task; `state` and `mp` are kept
  // alive by their shared pointers.
  runtime::spawn([app = &app, state, mp, request = std::move(request), job_id = std::move(job_id), cancel] {
    // Declared first and so destroyed last: the instance leaves `preparing` only after the final
    // event is sent and the cancel flag is gone.
    PreparingGuard preparing(mp, request.instance);
    Result<MultiplayerSession> result = fail(kRoomNotReady);
    // An exception becomes an ordinary failure, so the job still gets its final event.
    try {
      result = run_room_session(*app, *state, *mp, request, job_id, cancel);
    } catch (...) {
      result = fail(kRoomNotReady);
    }
    if (result) emit_session_event(*app, *result);
    const std::optional<std::string> error = result ? std::nullopt : std::optional<std::string>(result.error());
    state::emit_job_progress(*app, job_id, result ? kRoomReady : kRoomNotReady, 1, 1, true, error);
    state::remove_cancel_flag(*state, job_id);
  });
}

}  // namespace quendari::multiplayer
