/*
 * Takes a start from raw arguments to a running session task. The request is read and checked
 * first, then the instance is reserved, and only after that are the cancel flag, the job and the
 * task made under one new id. A refusal before the reservation therefore has nothing to undo,
 * while a failure after it must give the instance back.
 */
#include "multiplayer/start_command.hpp"

#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "multiplayer/multiplayer_state.hpp"
#include "multiplayer/room_registry.hpp"
#include "multiplayer/room_task.hpp"
#include "platform/memory_status.hpp"
#include "state/command_rejections.hpp"
#include "state/jobs.hpp"
#include "state/state_file.hpp"

namespace quendari::multiplayer {
namespace {

bool one_of(const std::string& value, std::initializer_list<const char*> choices) {
  for (const char* choice : choices)
    if (value == choice) return true;
  return false;
}

}  // namespace

Status check_start_request(state::AppContext& ctx, const StartRequest& request) {
  auto instance = state::instance_by_id(*ctx.state, request.instance);
  if (!instance) return fail(instance.error());
  if (!one_of(request.mode, {"server", "world"}) || !one_of(request.network, {"relay", "direct", "p2p", "terracotta"}) ||
      request.max_players < 1 || request.max_players > 20)
    return fail(kStartChoiceInvalid);
  Q_TRY(platform::check_memory_mb(request.memory_mb));
  if (request.network == "p2p" && !one_of(request.p2p_method, {"auto", "ipv6", "upnp"}))
    return fail(kStartP2pMethodInvalid);
  // Returns before the server and address checks, so this network needs neither an address nor the
  // EULA answer.
  if (request.network == "terracotta") {
    if (request.mode != "world") return fail(kStartToolNeedsWorld);
    return ok();
  }
  if (request.mode == "server") {
    if (!request.accept_eula) return fail(kStartEulaMissing);
    auto again = state::instance_by_id(*ctx.state, request.instance);
    if (!again) return fail(again.error());
    if (again->loader != "vanilla" && again->loader != "原版") return fail(kStartServerNeedsVanilla);
    if (!request.world || request.world->empty()) return fail(kStartWorldMissing);
  }
  // The length is in bytes: 253 pass, 254 do not. Only the length and a few characters are looked
  // at, not whether the text is a real host.
  if (request.network == "direct") {
    const auto& address = request.address;
    if (!address || address->empty() || address->size() >= 254 || has_forbidden_address_character(*address))
      return fail(kStartDirectAddress);
  }
  return ok();
}

Result<nlohmann::ordered_json> multiplayer_start_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto request = read_start_request(args.contains("request") ? args["request"] : nlohmann::json());
  if (!request) return fail(state::invalid_args_text("request", "multiplayer_start", request.error()));
  Q_TRY(check_start_request(ctx, *request));
  auto mp = ctx.app.state<Multiplayer>();
  if (!mp) return fail(kRoomsLockFailed);
  {
    auto rooms = mp->rooms.lock();
    if (!rooms) return fail(kRoomsLockFailed);
    if (has_server_stop_line(**rooms, request->instance)) return fail(kStartServerRunning);
  }
  auto already = insert_preparing(*mp, request->instance);
  if (!already) return fail(already.error());
  // The reservation found here belongs to another start, so this return must not release it.
  if (*already) return fail(kStartAlreadyPreparing);

  const auto job_id = new_uuid_v4();
  auto cancel = state::add_cancel_flag(*ctx.state, job_id);
  if (!cancel) {
    // No task exists yet to end the reservation, so it is given up here.
    PreparingGuard release(mp, request->instance);
    return fail(cancel.error());
  }
  state::register_job(*ctx.state, job_id, {kStepComponents, kStepGamePort, kStepNetwork});
  start_room_task(ctx.app, ctx.state, mp, *request, job_id, *cancel);
  return job_id;
}

}  // namespace quendari::multiplayer
