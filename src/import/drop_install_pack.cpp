/*
 * Starts a modpack install as a background job and answers at once with the job's id. The command
 * checks the network, the token and the kind, registers a cancel flag and the job's steps, and
 * spawns modpack_install_task(). The task waits for the operation lock, runs the install and sends
 * one last progress event with the outcome, so errors after the spawn reach the caller only
 * through events.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/uuid.hpp"
#include "import/drop_commands.hpp"
#include "import/dropped_file_copy.hpp"
#include "import/modpack_install.hpp"
#include "import/pending_drops.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/jobs.hpp"

namespace quendari::import {
namespace {

// Inspection also gives the kind "jar", which belongs to drop_install_jars and is refused here.
bool is_pack_kind(const std::string& kind) { return kind == "mrpack" || kind == "zip" || kind == "address"; }

// Waits its turn for the operation lock while watching the flag, installs,
// and reports the outcome as the job's last progress event.
void modpack_install_task(platform::AppHandle& app, std::shared_ptr<state::AppState> state, const std::string& job_id,
                          const DroppedFile& record, const runtime::CancelFlag& cancel) {
  // Starts out as cancelled, which is the right outcome if the lock wait below ends without the
  // lock.
  Result<state::Instance> installed = fail(kPackInstallCancelled);
  {
    // The inner scope frees the lock before the outcome is reported, so the next operation need
    // not wait for the events.
    auto held = state->operation_lock.lock(cancel, state->timeouts.cancel_poll);
    if (held) installed = install_modpack(app, *state, job_id, record, cancel);
  }
  // Runs before the last event, so that event shows the steps in their final state.
  state::finish_job_steps(*state, job_id, !installed);
  if (installed) {
    state::emit_job_progress(app, job_id, fmt::format(fmt::runtime(kPackSucceeded), installed->name), 1, 1, true,
                             std::nullopt);
  } else {
    state::emit_job_progress(app, job_id, kPackFailed, 1, 1, true, installed.error());
  }
  state::remove_cancel_flag(*state, job_id);
}

}  // namespace

Result<nlohmann::ordered_json> drop_install_pack_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto token = args.at("token").get<std::string>();
  auto& state = *ctx.state;
  // Comes before the token lookup, so an offline user is told about the network even if the token
  // has expired as well.
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));
  if (!net::probe_online(*client, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  auto drops = import_runtime(ctx.app);
  if (!drops) return fail(std::move(drops.error()));
  auto record = get_pending_drop(**drops, token, unix_secs_from(state.clock->now()));
  if (!record) return fail(std::move(record.error()));
  if (!is_pack_kind(record->kind)) return fail("这个文件不是整合包");

  const std::string job_id = new_uuid_v4();
  // Flag and steps are in place before the task starts and before the id is returned, so a cancel
  // sent right after the answer finds its job.
  auto cancel = state::add_cancel_flag(state, job_id);
  if (!cancel) return fail(std::move(cancel.error()));
  state::register_job(state, job_id, mrpack_job_steps());
  // The state is shared and the record moved in, but the app is a plain pointer and must outlive
  // the task.
  runtime::spawn([app = &ctx.app, state = ctx.state, job_id, record = std::move(*record), flag = *cancel] {
    modpack_install_task(*app, state, job_id, record, flag);
  });
  return nlohmann::ordered_json(job_id);
}

}  // namespace quendari::import
